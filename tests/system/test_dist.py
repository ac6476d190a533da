"""The release files: scripts/make-dist fills a folder with the 32-bit Windows program zipped with
its read-me and licence, the source tarball, the source package and the Debian packages of the three
architectures, and the web page, which SHA256SUMS vouches for, and gives the same zip again. The
source tarball holds the last commit's files but debian/ and nothing else, the same bytes when made
again, and `make build` works in it. Changes not committed, a new version among them, leave the
packages the last commit's."""
import glob
import os
import re
import shutil
import stat
import subprocess
import tarfile
import tempfile
import time
import unittest
import zipfile

from common import PROGRAM_32, SOURCE, WIN32_DIR
from release import (ARCHITECTURES, DEBIAN_VERSION, DSC, PACKAGE_DIR, SOURCE_PACKAGE, TARBALL, VERSION, committed,
                     package)
from web_page import PAGE, WEB_DIR

ZIP = f'tavrel-{VERSION}-win32.zip'
SUMS = 'SHA256SUMS'
TREE = f'tavrel-{VERSION}'  # the tarball's one folder


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def make_dist(out, source=SOURCE, packages=PACKAGE_DIR):
    """Runs the source's make-dist; gives the finished process, its output as text."""
    return subprocess.run([os.path.join(source, 'scripts', 'make-dist'), WIN32_DIR, packages, WEB_DIR, out],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)


class DistTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix='tavrel-dist-')
        cls.first = os.path.join(cls.scratch.name, 'first')
        cls.second = os.path.join(cls.scratch.name, 'second')
        for out in (cls.first, cls.second):
            if out == cls.second:
                time.sleep(2.1)  # zip times go in steps of two seconds: a time read from the clock would differ
            made = make_dist(out)
            if made.returncode != 0:
                raise AssertionError(f'make-dist failed: {made.stderr}')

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

    def test_unzipped_on_linux_each_file_may_be_read_by_all(self):
        """As a user unpacks it with Info-ZIP's unzip, under the usual umask."""
        with tempfile.TemporaryDirectory(prefix='tavrel-unzipped-') as scratch:
            subprocess.run(['unzip', '-q', os.path.join(self.first, ZIP), '-d', scratch], check=True,
                           preexec_fn=lambda: os.umask(0o022))
            modes = {name: stat.filemode(os.stat(os.path.join(scratch, name)).st_mode) for name in os.listdir(scratch)}
        self.assertEqual(modes, {name: '-rw-r--r--' for name in ('tavrel.exe', 'README.txt', 'LICENSE.txt')})

    def test_same_zip_again(self):
        self.assertTrue(read(os.path.join(self.first, ZIP)) == read(os.path.join(self.second, ZIP)),
                        'made again, the zip differs')


class UncommittedChangesTest(unittest.TestCase):
    """A clone of the last commit with a new version (debian/changelog and CMakeLists.txt) and the
    read-me changed, not committed, as before a release is: make-package and make-dist take the
    version, the code and debian/ from the commit, and say what the changes are not in, or are in."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix='tavrel-uncommitted-')
        cls.clone = os.path.join(cls.scratch.name, 'clone')
        subprocess.run(['git', 'clone', '--quiet', SOURCE, cls.clone], check=True)
        with open(os.path.join(cls.clone, 'debian', 'changelog')) as f:
            changelog = f.read()
        with open(os.path.join(cls.clone, 'debian', 'changelog'), 'w') as f:
            f.write('tavrel (99.0.0-1) unstable; urgency=medium\n\n  * Not yet committed.\n\n'
                    ' -- Tavrel Pattern developers <dev@tavrel.invalid>  Fri, 01 Jan 2027 00:00:00 +0000\n\n' + changelog)
        for path, old, new in (('CMakeLists.txt', f'VERSION {VERSION}', 'VERSION 99.0.0'),
                               ('package/windows-readme.txt', '\n', '\nNot yet committed.\n')):
            with open(os.path.join(cls.clone, path)) as f:
                text = f.read()
            with open(os.path.join(cls.clone, path), 'w') as f:
                f.write(text.replace(old, new, 1))
        # The packages `make package` built from the same commit, which the clone's make-package
        # finds already built.
        cls.packages = os.path.join(cls.scratch.name, 'package')
        os.mkdir(cls.packages)
        for path in glob.glob(os.path.join(PACKAGE_DIR, 'tavrel[-_]*')) + [os.path.join(PACKAGE_DIR, '.made-from')]:
            if os.path.isfile(path):
                shutil.copy2(path, cls.packages)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_packages_and_release_files_are_the_commits(self):
        made = subprocess.run([os.path.join(self.clone, 'scripts', 'make-package'), self.packages],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=3000)
        self.assertEqual(made.returncode, 0, made.stdout[-3000:] + made.stderr[-3000:])
        self.assertIn('uncommitted changes are not in the packages', made.stderr)
        self.assertIn(os.path.join(self.packages, os.path.basename(DSC)), made.stdout.split())
        self.assertTrue(read(os.path.join(self.packages, os.path.basename(DSC))) == read(DSC),
                        'not the source package of the commit')

        out = os.path.join(self.scratch.name, 'dist')
        made = make_dist(out, self.clone, self.packages)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertIn('uncommitted changes are in the Windows program and the web page', made.stderr)
        self.assertIn(f'tavrel_{DEBIAN_VERSION}_amd64.deb', os.listdir(out))
        with zipfile.ZipFile(os.path.join(out, ZIP)) as archive:
            read_me = archive.read('README.txt').replace(b'\r\n', b'\n')
        self.assertEqual(read_me.decode(), committed('package/windows-readme.txt').replace('@VERSION@', VERSION),
                         "the read-me is not the commit's")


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
