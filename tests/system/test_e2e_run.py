"""The real program on one screen, started again for each case: what ends it and what does not,
with the stand-in taskbar hidden and shown again; a second start; a minimised start; no taskbar at
all; and thousands of repaints."""
import contextlib
import subprocess
import time
import unittest

from common import PROGRAM_64, WineSession, helper, wait_for
from pattern_run import (CLOSE_SECONDS, PatternTestCase, Taskbar, covers_screen, end_program, probe,
                         program_processes)

WIDTH, HEIGHT = 800, 600
SETTLE_SECONDS = 0.5  # for an input that must change nothing to have had its chance to
SOAK_REPAINTS = 5000

CLOSING_INPUTS = [
    ('letter key', 'key', 'a'),
    ('Space', 'key', 'space'),  # no control to press: a WM_KEYDOWN like a letter's
    ('Enter', 'key', 'Return'),  # the dialog manager turns it into IDOK
    ('Escape', 'key', 'Escape'),  # and this into IDCANCEL
    ('Shift alone', 'key', 'shift'),  # a key press like any other to Windows: WM_KEYDOWN, VK_SHIFT
    ('left click', 'click', '1'),
    ('right click', 'click', '3'),
    ('window manager close', 'key', 'alt+F4'),  # openbox's binding, which asks the window to close
]

KEEPING_INPUTS = [
    ('middle click', 'click', '2'),
    ('mouse movement', 'mousemove', '100', '100', 'mousemove', '700', '500'),
    ('Alt alone', 'key', 'alt'),  # WM_SYSKEYDOWN, and the system menu's key on release
    ('F10', 'key', 'F10'),  # the menu bar's key, also WM_SYSKEYDOWN
    ('Tab', 'key', 'Tab'),  # the dialog manager keeps it to move between controls
    ('arrow key', 'key', 'Down'),  # and the arrow keys likewise
]

session = None


def setUpModule():
    global session
    session = WineSession(WIDTH, HEIGHT).__enter__()


def tearDownModule():
    session.close()


class WithTaskbarTest(PatternTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session = session
        cls.taskbar = Taskbar(session)

    @classmethod
    def tearDownClass(cls):
        cls.taskbar.end()
        super().tearDownClass()

    @contextlib.contextmanager
    def pattern_hiding_taskbar(self, minimized=False):
        """running_pattern, and the taskbar has been hidden once and not shown again; gives the
        program and where its taskbar events begin."""
        mark = len(self.taskbar.events)
        try:
            with self.running_pattern(minimized) as program:
                self.assertEqual(self.taskbar.events_since(mark), ['hide'])
                yield program, mark
        finally:
            if self.taskbar.events_since(mark)[-1:] == ['hide']:  # a failed case: the next needs it shown
                self.taskbar.end()
                type(self).taskbar = Taskbar(session)

    def assert_closes_showing_taskbar(self, program, mark, action, *args):
        self.assert_closes(program, action, *args)
        wait_for(lambda: len(self.taskbar.events_since(mark)) >= 2, CLOSE_SECONDS)
        self.assertEqual(self.taskbar.events_since(mark), ['hide', 'show'])

    def test_inputs_that_close(self):
        for name, *command in CLOSING_INPUTS:
            with self.case(name), self.pattern_hiding_taskbar() as (program, mark):
                self.assert_closes_showing_taskbar(program, mark, session.x, 'xdotool', *command)

    def test_inputs_that_do_not_close(self):
        for name, *command in KEEPING_INPUTS:
            with self.case(name), self.pattern_hiding_taskbar() as (program, mark):
                before = self.screenshot('before')
                session.x('xdotool', *command)
                time.sleep(SETTLE_SECONDS)
                self.assertIsNone(program.poll(), 'the program ended')
                self.assertTrue(covers_screen(probe(session), session), probe(session))
                self.assert_screen_same(before, 'after')
                self.assertEqual(self.taskbar.events_since(mark), ['hide'])
                # Nothing is left half-done, such as a menu mode that would swallow the next click.
                self.assert_closes_showing_taskbar(program, mark, session.click, 1)

    def test_second_start_changes_nothing(self):
        with self.pattern_hiding_taskbar() as (first, mark):
            before = self.screenshot('before')
            started = time.monotonic()
            second = session.start(PROGRAM_64)
            try:
                self.assertEqual(second.wait(5 - (time.monotonic() - started)), 0)
            except subprocess.TimeoutExpired:
                end_program(second, session)
                self.fail('the second start is still running after 5 s')
            self.assertEqual(program_processes(session), [first.pid])
            self.assert_screen_same(before, 'after-second-start')
            self.assertEqual(self.taskbar.events_since(mark), ['hide'])
            self.assert_closes_showing_taskbar(first, mark, session.key, 'a')

    def test_minimised_start_covers_screen(self):
        # `start /min` hands the program SW_SHOWMINNOACTIVE, meant for the main window only.
        with self.pattern_hiding_taskbar(minimized=True) as (program, mark):
            self.assert_closes_showing_taskbar(program, mark, session.key, 'a')

    def test_repaints_leave_the_screen_exact(self):
        with self.pattern_hiding_taskbar() as (program, mark):
            objects_before = probe(session)['gdi']
            # Each paint makes 131 pens, brushes and fonts: kept, they would exhaust the process's
            # GDI objects within a few hundred paints.
            self.assertEqual(session.run(helper('probe'), 'repaint', str(SOAK_REPAINTS), timeout=600).strip(),
                             f'repainted {SOAK_REPAINTS}')
            objects_after = probe(session)['gdi']
            self.assert_screen_exact('after-repaints')
            # A paint that cannot get a device context draws nothing and leaves the old picture
            # up: take the picture away, so that only a paint that works brings it back.
            session.run(helper('probe'), 'reshape')
            self.assertTrue(covers_screen(probe(session), session), probe(session))
            self.assert_screen_exact('after-reshape', wait=5)
            with self.subTest('GDI objects'):
                if objects_before == 'n/a':
                    self.skipTest('the system does not report the GDI object count (GetGuiResources)')
                self.assertEqual(objects_after, objects_before)
            self.assert_closes_showing_taskbar(program, mark, session.key, 'a')


class WithoutTaskbarTest(PatternTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session = session

    def test_shows_and_closes(self):
        self.assertEqual(session.run(helper('taskbar'), 'none').strip(), 'none')
        self.assertEqual(probe(session)['taskbar'], '0')
        with self.running_pattern() as program:
            self.assert_closes(program, session.key, 'a')


if __name__ == '__main__':
    unittest.main()
