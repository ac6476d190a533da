"""The Debian package as Debian sees it: its fields and files, lintian and apt; the program, its
menu entry and its manual page unpacked from it; and the same bytes when it is built again."""
import gzip
import os
import re
import subprocess
import tempfile
import unittest

import png_file
from common import SOURCE
from linux_run import LINUX_DIR
from release import ARCHITECTURE, PACKAGE, VERSION

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
FILES = {'usr/bin/tavrel', 'usr/share/applications/tavrel.desktop', 'usr/share/man/man1/tavrel.1.gz',
         'usr/share/doc/tavrel/copyright', 'usr/share/doc/tavrel/changelog.gz'} | {
    f'usr/share/icons/hicolor/{n}x{n}/apps/tavrel.png' for n in ICON_SIZES}
# The packages of the libraries the program links, and of the font its texts are made for.
DEPENDS = {'libsdl2-2.0-0', 'libdrm2', 'libfreetype6', 'libfontconfig1', 'fonts-liberation'}
MAN_SECTIONS = ('NAME', 'SYNOPSIS', 'DESCRIPTION', 'OPTIONS', 'EXIT STATUS', 'ENVIRONMENT', 'SEE ALSO')


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300,
                          **kwargs)


def control_fields(package):
    """The control file's fields; a field's continuation lines keep their leading space."""
    fields, name = {}, None
    for line in run(['dpkg-deb', '--field', package], check=True).stdout.splitlines():
        if line.startswith(' '):
            fields[name] += '\n' + line
        elif line:
            name, value = line.split(':', 1)
            fields[name] = value.strip()
    return fields


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(PACKAGE):
            raise AssertionError(f'no {PACKAGE}: `make package` builds it')
        cls.scratch = tempfile.TemporaryDirectory(prefix='tavrel-package-')
        cls.root = os.path.join(cls.scratch.name, 'root')
        subprocess.run(['dpkg-deb', '--extract', PACKAGE, cls.root], check=True)
        cls.program = os.path.join(cls.root, 'usr', 'bin', 'tavrel')
        cls.fields = control_fields(PACKAGE)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def path(self, name):
        return os.path.join(self.root, name)

    def test_fields(self):
        self.assertEqual((self.fields['Package'], self.fields['Version'], self.fields['Architecture']),
                         ('tavrel', VERSION, ARCHITECTURE))
        for name in ('Maintainer', 'Section', 'Priority'):
            self.assertTrue(self.fields.get(name), f'no {name}')
        synopsis, _, extended = self.fields['Description'].partition('\n')
        self.assertTrue(synopsis and extended.strip(), 'no synopsis or no extended description')
        depends = {choice.split()[0] for relation in self.fields['Depends'].split(',')
                   for choice in relation.split('|')}
        self.assertLessEqual(DEPENDS, depends)

    def test_files(self):
        files = {os.path.relpath(os.path.join(folder, name), self.root)
                 for folder, _, names in os.walk(self.root) for name in names}
        self.assertEqual(files, FILES)

    def test_icons_are_whole_and_the_size_their_folder_says(self):
        for n in ICON_SIZES:
            with self.subTest(size=n):
                self.assertEqual(png_file.size(self.path(f'usr/share/icons/hicolor/{n}x{n}/apps/tavrel.png')), (n, n))

    def test_lintian_finds_no_errors(self):
        result = run(['lintian', '--fail-on', 'error', '--tag-display-limit', '0', PACKAGE])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_apt_can_install_it(self):
        # Every dependency exists here in a version that satisfies it.
        result = run(['apt-get', 'install', '--simulate', '--reinstall', '--no-install-recommends',
                      os.path.abspath(PACKAGE)])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertRegex(result.stdout, r'(?m)^Inst tavrel ')

    def test_unpacked_program_runs(self):
        result = run([self.program, '--version'])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, f'Tavrel Pattern {VERSION}\n', ''))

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

    def test_same_bytes_when_built_again(self):
        with tempfile.TemporaryDirectory(prefix='tavrel-package-again-') as scratch:
            result = run([os.path.join(SOURCE, 'scripts', 'make-package'), LINUX_DIR, scratch])
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(PACKAGE, 'rb') as built, open(os.path.join(scratch, os.path.basename(PACKAGE)), 'rb') as again:
                self.assertTrue(built.read() == again.read(),
                                'built again it differs (made before the last commit or build? `make package` makes it anew)')


if __name__ == '__main__':
    unittest.main()
