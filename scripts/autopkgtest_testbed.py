"""The throwaway testbed where autopkgtest runs the package's own tests (debian/tests), so that
nothing of them is installed on this machine: a tarball of a minimal Debian tree of the guests'
suite with every package those tests need already installed (the Depends of debian/tests/control,
and for @builddeps@ the build dependencies of debian/control), which autopkgtest's unshare runner
unpacks afresh in a user namespace for each run and removes afterwards. There autopkgtest installs
the package under test, and from the archive apt uses here whatever else the tests come to need.

mmdebstrap makes it from the Debian packages the guests' builds keep (scripts/guest_machine.py),
downloading there what they lack. It is cached beside the guests, as testbed-HASH.tar, until the
list of packages, the guests' suite or this file changes; a build removes the tarballs of older
lists.

    scripts/autopkgtest_testbed.py build    builds the tarball if there is none, as make test does

The unshare runner maps the ids of the tree's files to the subordinate ids of the user running it
(/etc/subuid, /etc/subgid), which scripts/install-packages gives root.
"""
import fcntl
import glob
import hashlib
import os
import subprocess
import sys
import tempfile
import time

from debian.deb822 import Deb822

from guest_machine import CACHE, DOWNLOADS, recipe

HERE = os.path.dirname(os.path.abspath(__file__))
DEBIAN = os.path.join(os.path.dirname(HERE), 'debian')
# What autopkgtest needs in the testbed beyond the tests' own packages: dpkg-source to unpack the
# source package, apt-ftparchive to make an archive of the packages under test, and
# build-essential, which @builddeps@ stands for too.
AUTOPKGTEST_NEEDS = ['apt-utils', 'build-essential', 'dpkg-dev']


def relation_names(field):
    """The package name of the first choice of each relation of a Depends-like field, without its
    version, architectures, profiles or qualifier (python3:native); autopkgtest's own names (@,
    @builddeps@) left out."""
    names = []
    for relation in field.split(','):
        name = relation.split('|')[0].split('(')[0].split('[')[0].split('<')[0].strip().split(':')[0]
        if name and not name.startswith('@'):
            names.append(name)
    return names


def packages():
    """The packages the tarball has installed, sorted."""
    with open(os.path.join(DEBIAN, 'control')) as control:
        source = next(Deb822.iter_paragraphs(control))
    wanted = set(AUTOPKGTEST_NEEDS) | set(relation_names(source.get('Build-Depends', '')))
    with open(os.path.join(DEBIAN, 'tests', 'control')) as control:
        for test in Deb822.iter_paragraphs(control):
            wanted |= set(relation_names(test.get('Depends', '')))
    return sorted(wanted)


def tarball():
    """Where the tarball of the current list of packages lies, built or not."""
    digest = hashlib.sha256(' '.join([recipe.SUITE, recipe.ARCH, *packages()]).encode() + b'\0')
    with open(os.path.abspath(__file__), 'rb') as source:
        digest.update(source.read())
    return os.path.join(CACHE, f'testbed-{digest.hexdigest()[:16]}.tar')


def build(path, log):
    """mmdebstrap installs the packages into a tree and writes it as a tar file, apt's downloads
    going to the shared folder. apt's index and the caches it makes of it stay, for autopkgtest's
    apt, which then need not read the index anew on each of its runs."""
    cache = 'var/cache/apt/archives'
    recipe.run(['unshare', '--mount', '--fork', 'mmdebstrap', '--mode=root', '--format=tar', '--variant=minbase',
                f'--architectures={recipe.ARCH}', f'--include={",".join(packages())}',
                # dpkg need not sync every file: the tree is thrown away after each run.
                '--dpkgopt=force-unsafe-io',
                f'--setup-hook=mkdir -p "$1/{cache}" && mount --bind "{DOWNLOADS}" "$1/{cache}"',
                f'--customize-hook=umount "$1/{cache}"',
                # Nor need man-db index the manual pages again on each installation: seconds each.
                '--customize-hook=rm -f "$1/var/lib/man-db/auto-update"',
                '--skip=essential/unlink,cleanup/apt',
                recipe.SUITE, path, recipe.debian_mirror()], stdout=log, stderr=subprocess.STDOUT,
               env=recipe.CHROOT_ENV)


def ensure_built(say=print):
    """The path of the tarball of the current list of packages, built first if there is none (in
    place of those of older lists). A failed build leaves its log in testbed.log."""
    recipe.check_host()
    os.makedirs(os.path.join(DOWNLOADS, 'partial'), exist_ok=True)  # apt's, where it is the cache
    path = tarball()
    with open(os.path.join(CACHE, 'testbed.lock'), 'w') as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # one build at a time; the others wait and then use it
        if os.path.exists(path):
            return path
        say(f'Building the testbed of the package\'s tests in {path} (some minutes, once per list of packages) ...')
        started = time.monotonic()
        for older in glob.glob(os.path.join(CACHE, 'testbed-*.tar')):
            os.remove(older)
        building = tempfile.NamedTemporaryFile(dir=CACHE, prefix='testbed-', suffix='.building', delete=False)
        building.close()
        log_path = os.path.join(CACHE, 'testbed.log')
        try:
            with open(log_path, 'wb') as log:
                with open(DOWNLOADS + '.lock', 'w') as downloads:
                    fcntl.flock(downloads, fcntl.LOCK_EX)  # one build downloads into the folder at a time
                    build(building.name, log)
                    recipe.prune_downloads(DOWNLOADS)
            os.chmod(building.name, 0o644)
            os.rename(building.name, path)
        except subprocess.CalledProcessError:
            raise RuntimeError(f'mmdebstrap did not make the testbed: see {log_path}') from None
        finally:
            if os.path.exists(building.name):
                os.remove(building.name)
        say(f'  ... built in {time.monotonic() - started:.0f} s')
    return path


def main():
    if sys.argv[1:] != ['build']:
        sys.exit('usage: scripts/autopkgtest_testbed.py build')
    print(f'autopkgtest testbed: {ensure_built()}')


if __name__ == '__main__':
    main()
