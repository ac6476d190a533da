"""lintian, as Debian's archive runs it, on what an upload of `make package`'s builds would hold:
the source package and the binary packages of every architecture, pedantic tags and information
included. Nothing is overridden; the tags that remain are the few below, each for the reason given."""
import re
import unittest

from package_checks import run
from release import ARCHITECTURES, changes

# tag: why it stays
REMAINING = {
    # A first upload closes the bug that asks for the package in Debian; none has been filed.
    'initial-upload-closes-no-bugs': 'warning',
    # The project has no public download place for uscan to watch, no public repository or bug
    # tracker for debian/upstream/metadata to name, and no home page.
    'debian-watch-file-is-missing': 'info',
    'upstream-metadata-missing-bug-tracking': 'info',
    'upstream-metadata-missing-repository': 'info',
    'no-homepage-field': 'pedantic',
}
SEVERITIES = {'E': 'error', 'W': 'warning', 'I': 'info', 'P': 'pedantic', 'X': 'experimental', 'O': 'overridden',
              'C': 'classification', 'M': 'masked'}


class LintianTest(unittest.TestCase):
    def test_only_the_tags_that_stay(self):
        result = run(['lintian', '--pedantic', '--display-info', '--display-experimental', '--show-overrides',
                      '--tag-display-limit', '0', *[changes(architecture) for architecture in ARCHITECTURES]],
                     timeout=600)
        found = {}
        for line in result.stdout.splitlines():
            tag = re.match(r'([A-Z]): \S+(?: \w+)?: (\S+)', line)
            self.assertIsNotNone(tag, f'a line lintian gave that is no tag: {line}')
            found.setdefault(tag.group(2), set()).add(SEVERITIES[tag.group(1)])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(found, {tag: {severity} for tag, severity in REMAINING.items()}, result.stdout)


if __name__ == '__main__':
    unittest.main()
