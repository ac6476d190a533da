"""The release files: scripts/make-dist fills a folder with the 32-bit Windows program zipped with
its read-me and licence, the source tarball, the source package and the Debian packages of the three
architectures, and the web page, which SHA256SUMS vouches for, and gives the same zip again. The
source tarball holds the last commit's files but debian/ and nothing else, the same bytes when made
again, and `make build` works in it."""
import os
import re
import stat
import subprocess
import tarfile
import tempfile
import time
import unittest
import zipfile

from common import PROGRAM_32, SOURCE, WIN32_DIR
from release import ARCHITECTURES, PACKAGE_DIR, SOURCE_PACKAGE, TARBALL, VERSION, package
from web_page import PAGE, WEB_DIR

ZIP = f'tavrel-{VERSION}-win32.zip'
SUMS = 'SHA256SUMS'
TREE = f'tavrel-{VERSION}'  # the tarball's one folder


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
        built = {os.path.basename(path): path
                 for path in [TARBALL, *SOURCE_PACKAGE, *[package(arch) for arch in ARCHITECTURES], PAGE]}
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


def commit_files():
    """{path: (executable, bytes)} of every file of the last commit but Debian's packaging, which the
    source package holds apart."""
    listed = subprocess.run(['git', '-C', SOURCE, 'ls-tree', '-r', '-z', 'HEAD'], stdout=subprocess.PIPE, check=True)
    files = {}
    for entry in listed.stdout.split(b'\0'):
        info, _, path = entry.partition(b'\t')
        if entry and not path.startswith(b'debian/'):
            mode, _, blob = info.split()
            content = subprocess.run(['git', '-C', SOURCE, 'cat-file', 'blob', blob], stdout=subprocess.PIPE,
                                     check=True).stdout
            files[path.decode()] = (mode == b'100755', content)
    return files


class TarballTest(unittest.TestCase):
    def test_holds_the_commits_files_and_nothing_else(self):
        with tarfile.open(TARBALL) as tarball:
            members = [member for member in tarball.getmembers() if not member.isdir()]
            self.assertTrue(all(member.isfile() for member in members), 'a link or device in the tarball')
            held = {member.name: (bool(member.mode & stat.S_IXUSR), tarball.extractfile(member).read())
                    for member in members}
        files = {f'{TREE}/{path}': entry for path, entry in commit_files().items()}
        self.assertEqual(sorted(held), sorted(files), 'not the files of the last commit '
                         '(`make package` makes the tarball anew)')
        for path in held:
            self.assertTrue(held[path] == files[path], f'{path} is not the commit\'s')

    def test_same_bytes_when_made_again(self):
        with tempfile.TemporaryDirectory(prefix='tavrel-tarball-') as scratch:
            made = subprocess.run([os.path.join(SOURCE, 'scripts', 'make-tarball'), scratch], stdout=subprocess.PIPE,
                                  text=True, check=True).stdout.strip()
            self.assertEqual(os.path.basename(made), os.path.basename(TARBALL))
            self.assertTrue(read(made) == read(TARBALL), 'made again, the tarball differs')

    def test_make_build_works_in_it(self):
        with tempfile.TemporaryDirectory(prefix='tavrel-tarball-build-') as scratch:
            with tarfile.open(TARBALL) as tarball:
                tarball.extractall(scratch)
            tree = os.path.join(scratch, TREE)
            result = subprocess.run(['make', 'build'], cwd=tree, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    text=True, timeout=3000)
            self.assertEqual(result.returncode, 0, result.stdout[-5000:])
            self.assertTrue(os.access(os.path.join(tree, 'build', 'linux', 'linux', 'tavrel'), os.X_OK))
            self.assertTrue(os.path.isfile(os.path.join(tree, 'build', 'win32', 'win', 'tavrel.exe')))


if __name__ == '__main__':
    unittest.main()
