"""The package's own tests (debian/tests) run by autopkgtest as Debian's CI runs them, against this
machine's package installed here: the `null` runner, which installs the package and the tests'
dependencies on this machine, as on a test machine that is thrown away afterwards."""
import os
import tempfile
import unittest

from package_checks import run
from release import ARCHITECTURE, changes

TESTS = ('version', 'png', 'x11', 'no-display')  # debian/tests/control's


class AutopkgtestTest(unittest.TestCase):
    def test_installed_package_passes_its_tests(self):
        with tempfile.TemporaryDirectory(prefix='tavrel-autopkgtest-') as scratch:
            results = os.path.join(scratch, 'results')
            result = run(['autopkgtest', '--output-dir', results, changes(ARCHITECTURE), '--', 'null'], timeout=1800)
            summary_path = os.path.join(results, 'summary')
            self.assertTrue(os.path.exists(summary_path), result.stderr[-5000:])
            with open(summary_path) as f:
                summary = dict(line.split()[:2] for line in f if line.strip())
            self.assertEqual(summary, {name: 'PASS' for name in TESTS}, result.stderr[-5000:])
            self.assertEqual(result.returncode, 0, result.stderr[-5000:])


if __name__ == '__main__':
    unittest.main()
