"""The program builds to the same bytes from any folder, and `make build` made exactly those: no
time stamp and no folder of the build machine goes into the executable."""
import os
import shutil
import subprocess
import tempfile
import unittest

from common import PROGRAM_32, PROGRAM_64, SOURCE

TOOLCHAINS = [
    # name, toolchain file, the program `make build` made with it
    ('win32', 'mingw-i686.cmake', PROGRAM_32),
    ('win64', 'mingw-x86_64.cmake', PROGRAM_64),
]


def copy_source(to):
    """The source tree, without its builds and version control."""
    def skipped(folder, names):
        top = os.path.samefile(folder, SOURCE)
        return [n for n in names if n == '__pycache__' or (top and n in ('build', '.git'))]

    shutil.copytree(SOURCE, to, ignore=skipped)


def build_program(source, build, toolchain):
    """Configures as `make build` does, builds the program alone and returns its bytes."""
    subprocess.run(['cmake', '-Wno-dev', '--log-level=WARNING', '-S', source, '-B', build,
                    '--toolchain', os.path.join(source, 'cmake', toolchain), '-DCMAKE_BUILD_TYPE=MinSizeRel'],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(['cmake', '--build', build, '--target', 'tavrel', '--parallel', '2'],
                   check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(build, 'win', 'tavrel.exe'), 'rb') as f:
        return f.read()


def first_difference(a, b):
    """None when a and b are equal, else where they part, readably."""
    if a == b:
        return None
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return f'{len(a)} and {len(b)} bytes, first different at offset {at:#x}'


class ReproducibleBuildTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix='tavrel-reproducible-')
        # Two copies at different depths, named with different lengths: a folder name that
        # reached the program would change or move its bytes. The first builds inside its
        # source tree, as `make build` does; the second beside it.
        cls.first = os.path.join(cls.scratch.name, 'a')
        cls.second = os.path.join(cls.scratch.name, 'another', 'source-tree')
        for copy in (cls.first, cls.second):
            copy_source(copy)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_same_bytes_from_every_folder(self):
        for name, toolchain, shipped in TOOLCHAINS:
            with self.subTest(program=name):
                first = build_program(self.first, os.path.join(self.first, 'build', name), toolchain)
                second = build_program(self.second, os.path.join(self.scratch.name, 'out', name), toolchain)
                for encoded in (self.scratch.name.encode(), self.scratch.name.encode('utf-16-le')):
                    self.assertFalse(encoded in first + second, f'{encoded!r} is in the program')
                self.assertIsNone(first_difference(first, second), 'the builds in two folders differ')
                with open(shipped, 'rb') as f:
                    self.assertIsNone(first_difference(first, f.read()), f'{shipped} differs')


if __name__ == '__main__':
    unittest.main()
