"""The package's own tests (debian/tests) run by autopkgtest as Debian's CI runs them, against this
machine's package installed in a throwaway testbed: autopkgtest's unshare runner, which unpacks
the testbed's tarball (scripts/autopkgtest_testbed.py) in a user namespace and removes it
afterwards. Nothing is installed on this machine: what dpkg says here of the package and of
autopkgtest's own stand-in for the tests' dependencies is the same after as before."""
import os
import subprocess
import sys
import tempfile
import unittest

from common import SOURCE
from package_checks import run
from release import ARCHITECTURE, changes

sys.path.insert(0, os.path.join(SOURCE, 'scripts'))
from autopkgtest_testbed import ensure_built  # noqa: E402

TESTS = ('version', 'png', 'x11', 'no-display')  # debian/tests/control's
# The package under test, and what autopkgtest installs to bring the tests' dependencies.
INSTALLED_BY_AUTOPKGTEST = ('tavrel', 'autopkgtest-satdep')


def host_status(package):
    """What dpkg says here of the package (installed, unpacked, config-files, ...) and its version;
    None where it has nothing of it."""
    result = subprocess.run(['dpkg-query', '--show', '--showformat=${db:Status-Status} ${Version}', package],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return None if result.returncode != 0 or result.stdout.startswith('not-installed') else result.stdout


class AutopkgtestTest(unittest.TestCase):
    def test_package_passes_its_tests_in_a_testbed_and_nothing_is_installed_here(self):
        testbed = ensure_built()
        before = {package: host_status(package) for package in INSTALLED_BY_AUTOPKGTEST}
        with tempfile.TemporaryDirectory(prefix='tavrel-autopkgtest-') as scratch:
            results = os.path.join(scratch, 'results')
            result = run(['autopkgtest', '--output-dir', results, changes(ARCHITECTURE), '--',
                          'unshare', '--tarball', testbed, '--prefix', os.path.join(scratch, 'testbed-')],
                         timeout=1800)
            summary_path = os.path.join(results, 'summary')
            self.assertTrue(os.path.exists(summary_path), result.stderr[-5000:])
            with open(summary_path) as f:
                summary = dict(line.split()[:2] for line in f if line.strip())
            self.assertEqual(summary, {name: 'PASS' for name in TESTS}, result.stderr[-5000:])
            self.assertEqual(result.returncode, 0, result.stderr[-5000:])
            self.assertEqual(os.listdir(scratch), ['results'], 'the testbed was left behind')
        self.assertEqual({package: host_status(package) for package in INSTALLED_BY_AUTOPKGTEST}, before,
                         'installed on this machine')
        self.assertIsNone(before['autopkgtest-satdep'], 'autopkgtest-satdep was installed here before the test')


if __name__ == '__main__':
    unittest.main()
