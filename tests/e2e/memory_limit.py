"""Runs one installed program of the front-end in a pseudo-terminal under
every address-space limit of a sweep, pressing Esc until it ends, and says
which limits ended it with a signal.

  memory_limit.py FRONT_END PROGRAM WORD LIMITS_KB...

PROGRAM runs in a copy of FRONT_END per worker, with WORD as the control
file's command word ("-": no control file). One line per limit goes to standard output:
  LIMIT loader       the dynamic loader could not start it
  LIMIT exit N       it ended by itself with exit status N
  LIMIT signal N     a signal ended it (N: the signal's number)
  LIMIT hang         it had not ended after the time allowed
followed, after a tab, by the last line it wrote (control bytes dropped).
"""
import concurrent.futures
import fcntl
import os
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

# The runs mostly wait for the programs' own pauses, so more of them than cores.
WORKERS = 16
ALLOWED_SECONDS = 20


def run_once(directory, program, word, limit_kb):
    control_path = os.path.join(directory, "system", "loader.ini")
    if word == "-":
        if os.path.exists(control_path):
            os.remove(control_path)
    else:
        with open(control_path, "wb") as control:
            control.write(word.encode() + b"\r\n")
    controller, terminal = os.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

    def in_child():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        limit = limit_kb * 1024
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    environment = dict(os.environ, TERM=os.environ.get("E2E_TERM", "xterm"))
    try:
        child = subprocess.Popen([os.path.join(".", program)], cwd=directory, stdin=terminal, stdout=terminal,
                                 stderr=terminal, preexec_fn=in_child, env=environment, close_fds=True)
    except OSError as error:
        os.close(controller)
        os.close(terminal)
        return "loader", f"exec: {error}"
    os.close(terminal)
    output = bytearray()
    deadline = time.monotonic() + ALLOWED_SECONDS
    next_key = time.monotonic() + 0.2
    status = None
    while status is None:
        now = time.monotonic()
        if now > deadline:
            child.kill()
            child.wait()
            os.close(controller)
            return "hang", last_line(output)
        ready, _, _ = select.select([controller], [], [], 0.05)
        if ready:
            try:
                output += os.read(controller, 65536)
            except OSError:
                pass  # the terminal's other side is gone: the program ended
        if now >= next_key:
            try:
                os.write(controller, b"\x1b")
            except OSError:
                pass
            next_key = now + 0.2
        status = child.poll()
    while True:
        ready, _, _ = select.select([controller], [], [], 0)
        if not ready:
            break
        try:
            more = os.read(controller, 65536)
        except OSError:
            break
        if not more:
            break
        output += more
    os.close(controller)
    if b"error while loading shared libraries" in output:
        return "loader", last_line(output)
    if status < 0:
        return f"signal {-status}", last_line(output)
    return f"exit {status}", last_line(output)


def last_line(output):
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][0-9A-B]|\x1b[=>78]|[\x00-\x08\x0b-\x1f\x7f]", b"", bytes(output))
    lines = [line.strip() for line in text.decode("utf-8", "replace").split("\n") if line.strip()]
    return lines[-1][:160] if lines else ""


def main():
    front_end, program, word = sys.argv[1:4]
    limits = [int(limit) for limit in sys.argv[4:]]
    work = tempfile.mkdtemp(prefix="bramble-memory-")
    try:
        directories = []
        for worker in range(WORKERS):
            directory = os.path.join(work, str(worker))
            shutil.copytree(front_end, directory, symlinks=True)
            directories.append(directory)
        free = list(directories)

        def one(limit):
            directory = free.pop()
            try:
                return limit, run_once(directory, program, word, limit)
            finally:
                free.append(directory)

        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            for limit, (outcome, line) in sorted(pool.map(one, limits)):
                print(f"{limit} {outcome}\t{line}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    main()
