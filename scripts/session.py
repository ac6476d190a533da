"""The lifetime every session here shares: it starts on entering `with` and ends on leaving it, and
a start that fails part way ends whatever it had already started."""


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
