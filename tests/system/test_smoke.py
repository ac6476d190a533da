"""The real program on a 1024x768 screen: it shows the pattern exactly, and a key ends it."""
import os
import tempfile
import unittest

from common import PROGRAM_64, WineSession, check_pattern, keep, wait_for


class SmokeTest(unittest.TestCase):
    def test_shows_pattern_and_ends_on_key(self):
        with WineSession(1024, 768) as session, tempfile.TemporaryDirectory() as scratch:
            shot = os.path.join(scratch, 'smoke-1024x768.ppm')
            program = session.start(PROGRAM_64)

            def screen_matches():
                session.screenshot(shot)
                return check_pattern(shot)[0]

            if not wait_for(screen_matches, 20, interval=0.5):
                passed, report = check_pattern(shot)
                self.fail(report + '\nkept: ' + keep(shot, os.path.basename(shot)))

            session.key('a')
            self.assertEqual(program.wait(timeout=5), 0)


if __name__ == '__main__':
    unittest.main()
