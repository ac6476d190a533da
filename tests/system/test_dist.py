"""The release files: scripts/make-dist fills a folder with the 32-bit Windows program zipped with
its read-me and licence, the Debian packages of the three architectures and the web page, which
SHA256SUMS vouches for, and gives the same zip again."""
import os
import re
import subprocess
import tempfile
import time
import unittest
import zipfile

from common import PROGRAM_32, SOURCE, WIN32_DIR
from release import PACKAGE_DIR, VERSION, package
from web_page import PAGE, WEB_DIR

ZIP = f'tavrel-{VERSION}-win32.zip'
SUMS = 'SHA256SUMS'
ARCHITECTURES = ('amd64', 'arm64', 'armhf')


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def make_dist(out):
    subprocess.run([os.path.join(SOURCE, 'scripts', 'make-dist'), WIN32_DIR, PACKAGE_DIR, WEB_DIR, out], check=True,
                   stdout=subprocess.DEVNULL, timeout=120)


class DistTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix='tavrel-dist-')
        cls.first = os.path.join(cls.scratch.name, 'first')
        cls.second = os.path.join(cls.scratch.name, 'second')
        make_dist(cls.first)
        time.sleep(2.1)  # zip times go in steps of two seconds: a time read from the clock would differ
        make_dist(cls.second)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_files_and_their_sums(self):
        built = {os.path.basename(path): path for path in [package(arch) for arch in ARCHITECTURES] + [PAGE]}
        shipped = sorted([ZIP, *built])
        self.assertEqual(sorted(os.listdir(self.first)), sorted(shipped + [SUMS]))
        result = subprocess.run(['sha256sum', '--check', '--strict', SUMS], cwd=self.first, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(sorted(result.stdout.splitlines()), [f'{name}: OK' for name in shipped])
        for name, path in built.items():
            self.assertTrue(read(os.path.join(self.first, name)) == read(path), f'{name} is not the one built')

    def test_zip_holds_the_program_its_read_me_and_licence(self):
        with zipfile.ZipFile(os.path.join(self.first, ZIP)) as archive:
            self.assertEqual(archive.namelist(), ['tavrel.exe', 'README.txt', 'LICENSE.txt'])
            self.assertTrue(archive.read('tavrel.exe') == read(PROGRAM_32), f'tavrel.exe is not {PROGRAM_32}')
            read_me, licence = archive.read('README.txt'), archive.read('LICENSE.txt')
        for name, text in (('README.txt', read_me), ('LICENSE.txt', licence)):
            with self.subTest(name):
                self.assertIsNone(re.search(rb'[^\r]\n', text), 'a line ends without CR')
                self.assertTrue(text.endswith(b'\r\n'))
                text.decode('ascii')  # any Windows code page shows it
        self.assertIn(VERSION.encode(), read_me)
        self.assertEqual(licence.replace(b'\r\n', b'\n'), read(os.path.join(SOURCE, 'LICENSE')))

    def test_same_zip_again(self):
        self.assertTrue(read(os.path.join(self.first, ZIP)) == read(os.path.join(self.second, ZIP)),
                        'made again, the zip differs')


if __name__ == '__main__':
    unittest.main()
