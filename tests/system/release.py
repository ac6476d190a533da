"""Where the tests of the release files find them: the source package and the Debian packages that
`make package` built, and the versions that they and the Windows zip carry, the last commit's."""
import os
import re
import subprocess

from common import BUILD, SOURCE

PACKAGE_DIR = os.environ.get('TAVREL_PACKAGE_DIR') or os.path.join(BUILD, 'package')
ARCHITECTURES = ('amd64', 'arm64', 'armhf')  # of the Debian packages


def committed(path):
    return subprocess.run(['git', '-C', SOURCE, 'show', f'HEAD:{path}'], stdout=subprocess.PIPE, text=True,
                          check=True).stdout


def project_version():
    return re.search(r'project\(\w+ VERSION ([0-9.]+)', committed('CMakeLists.txt')).group(1)


def debian_version():
    """The packages' version, debian/changelog's latest: the upstream version and a revision."""
    return subprocess.run(['dpkg-parsechangelog', '-l', '-', '-S', 'Version'], input=committed('debian/changelog'),
                          stdout=subprocess.PIPE, text=True, check=True).stdout.strip()


VERSION = project_version()
DEBIAN_VERSION = debian_version()
ARCHITECTURE = subprocess.run(['dpkg', '--print-architecture'], stdout=subprocess.PIPE, text=True,
                              check=True).stdout.strip()


def package(architecture):
    return os.path.join(PACKAGE_DIR, f'tavrel_{DEBIAN_VERSION}_{architecture}.deb')


def changes(architecture):
    """What an upload of that architecture's build would list: for this machine's, the source too."""
    return os.path.join(PACKAGE_DIR, f'tavrel_{DEBIAN_VERSION}_{architecture}.changes')


PACKAGE = package(ARCHITECTURE)  # this machine's
TARBALL = os.path.join(PACKAGE_DIR, f'tavrel-{VERSION}.tar.gz')  # the last commit's source
# The source package: its description, the tarball under Debian's name, and debian/.
DSC = os.path.join(PACKAGE_DIR, f'tavrel_{DEBIAN_VERSION}.dsc')
SOURCE_PACKAGE = [DSC, os.path.join(PACKAGE_DIR, f'tavrel_{VERSION}.orig.tar.gz'),
                  os.path.join(PACKAGE_DIR, f'tavrel_{DEBIAN_VERSION}.debian.tar.xz')]
