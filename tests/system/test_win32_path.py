"""scripts/win32-path, which sends the 32-bit program to 32-bit Wine or to the emulated guest:
a temporary folder mounted noexec, a common hardening, changes nothing of its answer (a tmpfs
mounted so in a mount namespace of the test's own)."""
import os
import subprocess
import tempfile
import unittest

from common import SOURCE

SCRIPT = os.path.join(SOURCE, 'scripts', 'win32-path')
MOUNT_AND_RUN = 'mount -t tmpfs -o noexec none "$1" && TMPDIR="$1" exec "$2"'


def answer(command):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)


class Win32PathTest(unittest.TestCase):
    def test_a_noexec_temporary_folder_changes_nothing(self):
        plain = answer([SCRIPT])
        self.assertEqual(plain.returncode, 0, plain.stderr)
        with tempfile.TemporaryDirectory() as folder:
            namespace = ['unshare', '--mount'] + ([] if os.getuid() == 0 else ['--map-root-user'])
            noexec = answer([*namespace, 'sh', '-c', MOUNT_AND_RUN, 'sh', folder, SCRIPT])
            if noexec.returncode != 0 and not noexec.stdout:
                self.skipTest(f'no mount namespace of our own here: {noexec.stderr.strip()}')
        self.assertEqual((noexec.returncode, noexec.stdout), (0, plain.stdout))


if __name__ == '__main__':
    unittest.main()
