"""What every session here shares: it starts on entering `with` and ends on leaving it, a start
that fails part way ends whatever it had already started, and what it started is ended by its id."""
import subprocess
import time


class Session:
    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _start(self):
        raise NotImplementedError

    def close(self):
        raise NotImplementedError


def end_process(process, seconds=5):
    """Asks a process to end (SIGTERM) and kills it if it has not gone within seconds."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def wait_for(condition, seconds, interval=0.1):
    """Polls condition until it holds or the time is up; returns its last value."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


def poll(probe, timeout, interval=0.05):
    """Calls probe until it returns something truthy or the time is up; returns that, or None."""
    return wait_for(probe, timeout, interval) or None
