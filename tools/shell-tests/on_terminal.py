"""Runs a command at a terminal of its own (a pseudo-terminal that is its controlling terminal, as
a user's is) and prints what the terminal shows. Where PROMPT shows, it types ANSWER and Enter,
so that a run that prompts goes on rather than waiting for a person. Exits with the command's
status (128 + the signal that ended it), or 77 where there is no pseudo-terminal to be had.
Usage: on_terminal.py PROMPT ANSWER COMMAND..."""
import os
import pty
import sys

prompt, answer, command = sys.argv[1].encode(), sys.argv[2].encode(), sys.argv[3:]
try:
    pid, terminal = pty.fork()
except OSError as error:
    print(f"on_terminal: no pseudo-terminal: {error}", file=sys.stderr)
    sys.exit(77)
if pid == 0:
    os.execvp(command[0], command)
shown, answered = b"", 0
while True:
    try:
        chunk = os.read(terminal, 4096)
    except OSError:  # EIO: nothing holds the terminal any more
        break
    if not chunk:
        break
    shown += chunk
    sys.stdout.buffer.write(chunk)
    sys.stdout.flush()
    if prompt in shown[answered:]:
        os.write(terminal, answer + b"\n")
        answered = len(shown)
_, status = os.waitpid(pid, 0)
sys.exit(128 + os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status))
