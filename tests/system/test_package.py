"""This machine's Debian package: the checks of every package, and its program, menu entry, icons,
manual page and changelog unpacked and used."""
import gzip
import os
import re
import tempfile
import unittest

import png_file
from package_checks import ICON_SIZES, PackageChecks, run
from release import VERSION

MAN_SECTIONS = ('NAME', 'SYNOPSIS', 'DESCRIPTION', 'OPTIONS', 'EXIT STATUS', 'ENVIRONMENT', 'SEE ALSO')


class PackageTest(PackageChecks, unittest.TestCase):
    def test_icons_are_whole_and_the_size_their_folder_says(self):
        for n in ICON_SIZES:
            with self.subTest(size=n):
                self.assertEqual(png_file.size(self.path(f'usr/share/icons/hicolor/{n}x{n}/apps/tavrel.png')), (n, n))

    def test_unpacked_program_writes_a_png(self):
        with tempfile.TemporaryDirectory(prefix='tavrel-package-png-') as scratch:
            image = os.path.join(scratch, 'pattern.png')
            result = run([self.program, '--png', image, '--size', '64x48'])
            self.assertEqual(result.returncode, 0, f'tavrel --png {image} --size 64x48: {result.stderr.strip()}')
            self.assertEqual(png_file.size(image), (64, 48))

    def test_desktop_entry(self):
        entry = self.path('usr/share/applications/tavrel.desktop')
        result = run(['desktop-file-validate', entry])
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ''))
        with open(entry) as f:
            keys = dict(line.split('=', 1) for line in f.read().splitlines() if '=' in line)
        self.assertTrue(os.path.isfile(self.path(os.path.join('usr/bin', keys['Exec'].split()[0]))),
                        f'Exec={keys["Exec"]} names no program of the package')
        self.assertTrue(os.path.isfile(self.path(f'usr/share/icons/hicolor/48x48/apps/{keys["Icon"]}.png')),
                        f'Icon={keys["Icon"]} names no icon of the package')

    def test_manual_page(self):
        man = self.path('usr/share/man')
        page = os.path.join(man, 'man1', 'tavrel.1.gz')
        self.assertEqual(run(['man', '-M', man, '-w', 'tavrel']).stdout.strip(), page)
        shown = run(['man', '--warnings', '-l', page], env=dict(os.environ, MANWIDTH='80', LC_ALL='C.UTF-8'))
        self.assertEqual((shown.returncode, shown.stderr), (0, ''))
        for section in MAN_SECTIONS:
            self.assertIsNotNone(re.search(rf'(?m)^{section}$', shown.stdout), f'no {section} section')
        # Every option the program's help names, and the export's.
        options = set(re.findall(r'--[a-z]+', run([self.program, '--help']).stdout)) | {'--png', '--size'}
        for option in options:
            self.assertIsNotNone(re.search(rf'(?m)^ +{option}\b', shown.stdout), f'{option} is not described')

    def test_changelog_is_of_this_version(self):
        with gzip.open(self.path('usr/share/doc/tavrel/changelog.gz'), 'rt') as f:
            changelog = f.read()
        result = run(['dpkg-parsechangelog', '--file', '-', '--show-field', 'Version'], input=changelog)
        self.assertEqual(result.stdout.strip(), VERSION, result.stderr)


if __name__ == '__main__':
    unittest.main()
