"""Stand-in git remotes on loopback for the shell tests: `refuse` answers every HTTP request with
401 (a remote that asks for credentials); `stall` accepts connections and never answers, and
prints "accepted" for each; `guard` serves the repositories under ROOT (git http-backend) to
requests that carry the user "tarno" and the password "stored", and answers others with 401.
Prints its port once listening; ends by itself after LIMIT seconds.
Usage: stand_in_remote.py refuse|stall|guard LIMIT [ROOT]"""
import base64
import http.server
import os
import socket
import subprocess
import sys
import threading

mode, limit = sys.argv[1], float(sys.argv[2])
root = sys.argv[3] if len(sys.argv) > 3 else ""
password = "Basic " + base64.b64encode(b"tarno:stored").decode()


class Remote(http.server.BaseHTTPRequestHandler):
    def answer(self):
        if mode == "guard" and self.headers.get("Authorization") == password:
            return self.backend()
        self.send_response(401)
        self.send_header("WWW-Authenticate", 'Basic realm="stand-in"')
        self.send_header("Content-Length", "0")
        self.end_headers()

    # git http-backend as a CGI program: the request in its environment and on its input, its
    # headers and body back.
    def backend(self):
        path, _, query = self.path.partition("?")
        env = dict(os.environ, GIT_PROJECT_ROOT=root, GIT_HTTP_EXPORT_ALL="1",
                   REQUEST_METHOD=self.command, PATH_INFO=path, QUERY_STRING=query,
                   REMOTE_USER="tarno", CONTENT_TYPE=self.headers.get("Content-Type", ""))
        for header in ("Content-Encoding", "Git-Protocol"):
            if header in self.headers:
                env["HTTP_" + header.upper().replace("-", "_")] = self.headers[header]
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        out = subprocess.run(["git", "http-backend"], input=body, env=env,
                             capture_output=True).stdout
        head, _, rest = out.partition(b"\r\n\r\n")
        fields = [line.split(": ", 1) for line in head.decode().split("\r\n") if line]
        status = next((int(v.split()[0]) for k, v in fields if k == "Status"), 200)
        self.send_response(status)
        for k, v in fields:
            if k != "Status":
                self.send_header(k, v)
        self.send_header("Content-Length", str(len(rest)))
        self.end_headers()
        self.wfile.write(rest)

    do_GET = do_POST = answer

    def log_message(self, *args):
        pass


if mode in ("refuse", "guard"):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Remote)
    port = server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()
else:
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    port = listener.getsockname()[1]
    held = []

    def hold():
        while True:
            held.append(listener.accept()[0])
            print("accepted", flush=True)

    threading.Thread(target=hold, daemon=True).start()
print(port, flush=True)
threading.Event().wait(limit)
