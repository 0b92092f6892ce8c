"""Stand-in git remotes on loopback for the shell tests: `refuse` answers every HTTP request with
401 (a remote that asks for credentials); `stall` accepts connections and never answers, and
prints "accepted" for each. Prints its port once listening; ends by itself after LIMIT seconds.
Usage: stand_in_remote.py refuse|stall LIMIT"""
import http.server
import socket
import sys
import threading

mode, limit = sys.argv[1], float(sys.argv[2])


class Refuse(http.server.BaseHTTPRequestHandler):
    def answer(self):
        self.send_response(401)
        self.send_header("WWW-Authenticate", 'Basic realm="stand-in"')
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_GET = do_POST = answer

    def log_message(self, *args):
        pass


if mode == "refuse":
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Refuse)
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
