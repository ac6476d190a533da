"""The README kept honest where that is cheap: every `make` target it or CONTRIBUTING.md names is
one of the Makefile's; every `tavrel` command line in its examples is one the program takes, run as
written (on a private X screen of two outputs, where one shows a pattern, ended by a key); and its
picture is what the program makes at that size, pixel for pixel."""
import os
import re
import shlex
import subprocess
import tempfile
import unittest

import png_file
from common import SOURCE
from linux_run import PROGRAM, XSession, pattern_windows, wait_for
from test_linux_modes import OUTPUTS, set_layout

README = os.path.join(SOURCE, 'README.md')
CONTRIBUTING = os.path.join(SOURCE, 'CONTRIBUTING.md')
SHOW_SECONDS = 20


def text(path):
    with open(path, encoding='utf-8') as file:
        return file.read()


def code(markdown):
    """The inline code and the indented example lines of a Markdown text."""
    return re.findall(r'`([^`]+)`', markdown) + [line for line in markdown.splitlines() if line.startswith('    ')]


def makefile_targets():
    return set(re.findall(r'^([a-z][\w-]*):', text(os.path.join(SOURCE, 'Makefile')), re.M))


def example_commands(markdown):
    """The `tavrel` command lines of the indented examples, each without its comment."""
    found = []
    for line in markdown.splitlines():
        if not line.startswith('    '):
            continue
        command = line.split(' #', 1)[0].strip()
        words = shlex.split(command)
        names = [word for word in words if '=' not in word]
        if names and names[0] == 'tavrel':
            found.append(command)
    return found


def picture(markdown):
    """(the picture's path, the command line that made it, its width, height) from the README."""
    found = re.search(r'!\[[^\]]*`(tavrel --png (\S+) --size (\d+)x(\d+))`[^\]]*\]\((\S+)\)', markdown)
    if not found or found[2] != found[5]:
        raise AssertionError('the README shows no picture that names the command that made it')
    return found[5], found[1], int(found[3]), int(found[4])


def windows(session):
    try:
        return pattern_windows(session)
    except subprocess.CalledProcessError:  # none yet
        return []


class ReadmeTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix='tavrel-readme-')
        self.addCleanup(self.scratch.cleanup)
        self.bin = os.path.join(self.scratch.name, 'bin')
        os.mkdir(self.bin)
        os.symlink(PROGRAM, os.path.join(self.bin, 'tavrel'))  # as PATH finds the installed one

    def test_every_make_target_exists(self):
        targets = makefile_targets()
        for path in (README, CONTRIBUTING):
            named = {target for line in code(text(path)) for target in re.findall(r'\bmake ([a-z][\w-]*)', line)}
            with self.subTest(os.path.basename(path)):
                self.assertTrue(named)
                self.assertEqual(named - targets, set())

    def test_picture_is_what_the_program_makes(self):
        path, command, width, height = picture(text(README))
        with open(os.path.join(SOURCE, path), 'rb') as committed:
            kept = committed.read()
        made = subprocess.run(['sh', '-c', f'{command.replace(path, "-", 1)}'], cwd=self.scratch.name,
                              env=dict(os.environ, PATH=f'{self.bin}:{os.environ["PATH"]}'), stdout=subprocess.PIPE,
                              timeout=60, check=True).stdout
        self.assertEqual(png_file.header(kept)[:2], (width, height))
        self.assertTrue(png_file.pixels(kept) == png_file.pixels(made),
                        f'{path} is no longer what the program makes: run {command} again')

    def test_every_command_line_is_taken(self):
        commands = example_commands(text(README))
        self.assertTrue(any('--png' in command for command in commands))
        self.assertTrue(any('--png' not in command for command in commands))
        with XSession(*OUTPUTS[0][2:], resizable=True) as session:
            set_layout(session, OUTPUTS)
            session.x('xdotool', 'mousemove', '10', '10')  # the pointer on the first output
            env = dict(session.env, PATH=f'{self.bin}:{os.environ["PATH"]}')
            for command in commands:
                with self.subTest(command):
                    if '--png' in command:
                        self.assert_writes_image(command, env)
                    else:
                        self.assert_shows_and_ends(session, command, env)

    def assert_writes_image(self, command, env):
        run = subprocess.run(['sh', '-c', command], cwd=self.scratch.name, env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, timeout=120)
        self.assertEqual((run.returncode, run.stderr), (0, ''))
        image = re.search(r'(?:--png (?!-)(\S+))|(?:> (\S+))', command)
        size = png_file.size(os.path.join(self.scratch.name, image[1] or image[2]))
        wanted = re.search(r'--size (\d+)x(\d+)', command)
        self.assertEqual(size, (int(wanted[1]), int(wanted[2])) if wanted else tuple(OUTPUTS[0][2:]))

    def assert_shows_and_ends(self, session, command, env):
        program = session.start(['sh', '-c', f'exec env {command}'], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        try:
            shown = wait_for(lambda: program.poll() is not None or windows(session), SHOW_SECONDS, interval=0.2)
            self.assertTrue(shown and program.poll() is None, f'no pattern: {program.poll()}')
            # A key before the window has the focus is lost: pressed until the pattern ends.
            wait_for(lambda: session.key('a') or program.poll() is not None, 10, interval=1)
        finally:
            if program.poll() is None:
                program.kill()
            out, err = program.communicate()
        self.assertEqual(program.returncode, 0, err)
        self.assertEqual(out, '')


if __name__ == '__main__':
    unittest.main()
