"""The ARM Debian packages (arm64, armhf): the checks of every package, the program inside run under
qemu-user, and every other file the very one of this machine's package, whose test uses them."""
import os
import subprocess
import tempfile
import unittest

from linux_builds import ARM64, ARMHF, HOST
from package_checks import FILES, PROGRAM, PackageChecks
from release import package


class ArmPackageChecks(PackageChecks):
    """build: the ARM build it packages."""

    def test_files_but_the_program_are_this_machines_packages(self):
        with tempfile.TemporaryDirectory(prefix='tavrel-package-host-') as host:
            subprocess.run(['dpkg-deb', '--extract', package(HOST.architecture), host], check=True)
            for name in sorted(FILES - {PROGRAM}):
                with self.subTest(name), open(self.path(name), 'rb') as ours, \
                        open(os.path.join(host, name), 'rb') as theirs:
                    self.assertTrue(ours.read() == theirs.read(), f'{name} differs from the {HOST.architecture} one')


class Arm64PackageTest(ArmPackageChecks, unittest.TestCase):
    build = ARM64


class ArmhfPackageTest(ArmPackageChecks, unittest.TestCase):
    build = ARMHF


if __name__ == '__main__':
    unittest.main()
