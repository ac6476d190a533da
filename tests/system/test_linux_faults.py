"""The Linux program where the display or the window fails as no real one does on demand: SDL's
answers changed by tests/linux/sdl_faults.cpp, put before SDL with LD_PRELOAD. A display whose
size no image can have, a wait for events that fails, a window whose surface is not its size for
a moment and for good: each a message and exit code 1, or the pattern once the window takes it."""
import os
import subprocess
import tempfile
import unittest

from common import BUILD
from linux_run import PROGRAM, LinuxPatternTestCase, XSession, program_env

SDL_FAULTS = os.environ.get('SDL_FAULTS') or os.path.join(BUILD, 'host', 'tests', 'libsdl_faults.so')
TOO_LARGE = 'and an image is from 1x1 to 65535x65535: give its size with --size'

# fault, arguments, standard error (exit code 1 for each)
FAILURES = [
    ('display-size=0x768', ['--png', 'out.png'], f'tavrel: display 1 is 0x768 pixels, {TOO_LARGE}\n'),
    ('display-size=1024x0', ['--png', 'out.png'], f'tavrel: display 1 is 1024x0 pixels, {TOO_LARGE}\n'),
    ('display-size=65536x768', ['--png', 'out.png'], f'tavrel: display 1 is 65536x768 pixels, {TOO_LARGE}\n'),
    ('wait-fails', [], 'tavrel: cannot wait for events: the event queue is gone (a fault the test asked for)\n'),
    ('paint-fails-for=1000000', [], 'tavrel: cannot paint the window: its surface is 640x480 pixels, the window '
                                    '641x480\n'),
]


class FaultTest(LinuxPatternTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session = XSession(640, 480, window_manager=False).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        super().tearDownClass()

    def faulty(self, fault):
        return program_env(self.session, LD_PRELOAD=SDL_FAULTS, TAVREL_SDL_FAULT=fault)

    def test_each_failure_is_said_with_exit_code_1(self):
        for fault, args, err in FAILURES:
            with self.subTest(fault=fault), tempfile.TemporaryDirectory() as folder:
                result = subprocess.run([PROGRAM, *args], env=self.faulty(fault), cwd=folder, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, timeout=30)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (1, '', err))
                self.assertEqual(os.listdir(folder), [], 'it made a file')

    def test_a_paint_that_fails_for_a_moment_is_made_when_it_can_be(self):
        # Nothing but time passes after the window shows: no event asks for another paint.
        with self.running_pattern(env=self.faulty('paint-fails-for=1500')) as program:
            self.assert_closes(program, self.session.key, 'a')


if __name__ == '__main__':
    unittest.main()
