"""Runs one installed program of the front-end in a pseudo-terminal under
address-space limits, pressing F10 (which leaves the menu at once) until it ends, and says how each limit
ended it.

  memory_limit.py FRONT_END PROGRAM WORD [LIMITS_KB...]

Without LIMITS_KB it searches for the limits where the outcome changes and
sweeps the band above them in steps of 100 KB (see search()); with them, it
runs those. PROGRAM runs in a copy of FRONT_END per run at a time, with WORD
as the control file's command word ("-": no control file). One line per limit
visited goes to standard output, in the order of the limits:
  LIMIT loader       the dynamic loader could not start it
  LIMIT exit N       it ended by itself with exit status N
  LIMIT signal N     a signal ended it (N: the signal's number)
  LIMIT hang         it had not ended after the time allowed
then " report" where its output holds the standard failure report (its
message line, and "Hit any key to return to system" after it), followed,
after a tab, by the report's message line ("Out of memory in module UPDATE
at address 811B:0044", its blanks as written), or else by the last line it
wrote (control bytes dropped).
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
import threading
import time

# The runs mostly wait for the programs' own pauses (update.exe's refusal
# screen takes 18 s), so many more of them than cores; a run takes about a
# tenth of a second of processor time.
WORKERS = 32
# Held while a copy of the front-end is made and while a program is started:
# a child forked meanwhile would hold the copy's files open for writing, and
# the system then refuses to start one of them ("Text file busy").
FILES_AND_STARTS = threading.Lock()
# A run that has not ended by then hangs: three times the longest normal run,
# for a loaded machine.
ALLOWED_SECONDS = 60

# The search (see search()): limits in steps of 100 KB up to 100 MB.
STEP_KB = 100
TOP_KB = 100000
GRID_FROM_KB = 2000
GRID_RATIO = 1.25
PROBES = 15
BAND_KB = 2000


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
        with FILES_AND_STARTS:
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
                os.write(controller, b"\x1b[21~")  # F10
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
    # The dynamic loader ends with status 127 when it cannot start a program
    # ("error while loading shared libraries", "cannot allocate TLS data
    # structures for initial thread", "out of memory"); none of the programs
    # ends so itself.
    if b"error while loading shared libraries" in output or status == 127:
        return "loader", last_line(output)
    ended = f"signal {-status}" if status < 0 else f"exit {status}"
    report = report_line(output)
    if report is not None:
        return ended + " report", report
    return ended, last_line(output)


def plain_text(output):
    """The output as text: a cursor placed anywhere starts a new line, other
    control sequences and bytes dropped."""
    text = re.sub(rb"\x1b\[[0-9;]*[Hf]", b"\n", bytes(output))
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][0-9A-B]|\x1b[=>78]|[\x00-\x08\x0b-\x1f\x7f]", b"", text)
    return text.decode("utf-8", "replace")


def last_line(output):
    lines = [line.strip() for line in plain_text(output).split("\n") if line.strip()]
    return lines[-1][:160] if lines else ""


# The standard failure report: its message line, and the key line below it.
REPORT = re.compile(r"(?:File not found|Path not found|Input past end of file|Path/File access error|"
                    r"Permission denied|Disk full|Too many files|Bad record number|Out of memory|"
                    r"Illegal function call) in module [A-Z ]{8} at address [0-9A-F]{4}:[0-9A-F]{4}"
                    r"(?=\s*\n\s*\n?\s*Hit any key to return to system)")


def report_line(output):
    """The message line of the last failure report in OUTPUT, or None."""
    found = REPORT.findall(plain_text(output))
    return found[-1] if found else None


def lattice(limit):
    """The limit rounded to the sweep's step."""
    return max(STEP_KB, int(round(limit / STEP_KB)) * STEP_KB)


def between(low, high):
    """At most PROBES limits of the step's lattice strictly between LOW and
    HIGH, evenly spread: all of them where there are no more."""
    inside = (high - low) // STEP_KB - 1
    if inside <= PROBES:
        return [low + STEP_KB * i for i in range(1, inside + 1)]
    return sorted({lattice(low + (high - low) * i / (PROBES + 1)) for i in range(1, PROBES + 1)} - {low, high})


def search(run):
    """Visits the limits that tell where PROGRAM's behaviour changes, through
    RUN (a list of limits -> their outcomes, run at once), and returns every
    outcome met, by limit.

    1. A grid, each limit GRID_RATIO above the one before, from GRID_FROM_KB
       to TOP_KB: the outcome at 100 MB is the reference.
    2. Two boundaries, each narrowed to one step by rounds of PROBES limits
       at once: where the dynamic loader first starts the program (below
       it, the loader's own failures), and where the outcome last differs
       from the reference (how the run ended, or a last line that speaks of
       memory where the reference's does not).
    3. Every step from the first boundary up to BAND_KB above the highest
       limit whose outcome is not the reference's: the band where memory
       runs short during the start, met in every step, with a band of
       normal runs above it.
    Rounds 2 and 3 share their runs and go on until no limit is left to
    visit; whatever they meet moves the boundaries."""
    results = {}

    def visit(limits):
        fresh = sorted({limit for limit in limits if limit not in results and STEP_KB <= limit <= TOP_KB})
        results.update(run(fresh))

    def kind(outcome):
        """An outcome as the search compares it: how the run ended (with a
        failure report or not), and whether its line speaks of memory. The
        rest of a last line varies with how far a program had drawn when F10
        came."""
        return outcome[0], bool(re.search("memory|bad_alloc", outcome[1], re.IGNORECASE))

    grid, limit = [], GRID_FROM_KB
    while limit < TOP_KB:
        grid.append(lattice(limit))
        limit *= GRID_RATIO
    visit(grid + [TOP_KB])
    reference = results[TOP_KB]
    if reference[0] == "loader":
        return results  # nothing runs it at all: the caller reports that

    def boundary(good):
        """(highest visited limit that is not good, or 0; lowest visited one above it)."""
        low = max((limit for limit, outcome in results.items() if not good(outcome)), default=0)
        return low, min(limit for limit in results if limit > low)

    while True:
        loads_low, loads_high = boundary(lambda outcome: outcome[0] != "loader")
        like_low, like_high = boundary(lambda outcome: kind(outcome) == kind(reference))
        todo = between(loads_low, loads_high) + between(like_low, like_high)
        if loads_high - loads_low == STEP_KB:
            todo += range(loads_high, max(like_low, loads_high) + BAND_KB + 1, STEP_KB)
        todo = [limit for limit in todo if limit not in results and limit <= TOP_KB]
        if not todo:
            return results
        visit(todo)


def main():
    front_end, program, word = sys.argv[1:4]
    limits = [int(limit) for limit in sys.argv[4:]]
    work = tempfile.mkdtemp(prefix="bramble-memory-")
    try:
        free, made = [], []
        lock = FILES_AND_STARTS

        def one(limit):
            # A copy of the front-end per run at a time, made the first time
            # it is wanted.
            with lock:
                if free:
                    directory = free.pop()
                else:
                    directory = os.path.join(work, str(len(made)))
                    made.append(directory)
                    shutil.copytree(front_end, directory, symlinks=True)
            try:
                return limit, run_once(directory, program, word, limit)
            finally:
                with lock:
                    free.append(directory)

        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            rounds = []

            def run(batch):
                rounds.append(len(batch))
                return dict(pool.map(one, batch))

            outcomes = run(limits) if limits else search(run)
        print(f"{program} {word}: {sum(rounds)} runs in {len(rounds)} rounds ({', '.join(map(str, rounds))})",
              file=sys.stderr)
        for limit, (outcome, line) in sorted(outcomes.items()):
            print(f"{limit} {outcome}\t{line}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    main()
