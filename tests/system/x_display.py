"""A private X screen with the openbox window manager, for browsers shown as a person sees them.

    with XDisplay(1366, 768) as x:
        x.spawn([browser, ...])
        x.click(1)
        x.screenshot('screen.ppm')

An XSession whose programs' output is dropped and whose clicks land where they are told, in the
middle of the screen unless told otherwise; every process it starts is ended by its id when it
closes.
"""
import subprocess

from common import SOURCE  # noqa: F401  (puts scripts/ on the path)
from x_session import XSession


class XDisplay(XSession):
    def spawn(self, command, **popen):
        """Starts a program on this screen; it is ended when the screen closes, if still running."""
        popen.setdefault('stdout', subprocess.DEVNULL)
        popen.setdefault('stderr', subprocess.DEVNULL)
        return self.start(command, **popen)

    def click(self, button=1, x=None, y=None):
        """A real press and release of a mouse button, in the middle of the screen unless told."""
        x = self.width // 2 if x is None else x
        y = self.height // 2 if y is None else y
        self.x('xdotool', 'mousemove', str(x), str(y), 'click', str(button))
