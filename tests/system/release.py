"""Where the tests of the release files find them: the Debian packages that `make package` built,
and the version that they and the Windows zip carry."""
import os
import re
import subprocess

from common import BUILD, SOURCE

PACKAGE_DIR = os.environ.get('TAVREL_PACKAGE_DIR') or os.path.join(BUILD, 'package')


def project_version():
    with open(os.path.join(SOURCE, 'CMakeLists.txt')) as f:
        return re.search(r'project\(\w+ VERSION ([0-9.]+)', f.read()).group(1)


VERSION = project_version()
ARCHITECTURE = subprocess.run(['dpkg', '--print-architecture'], stdout=subprocess.PIPE, text=True,
                              check=True).stdout.strip()


def package(architecture):
    return os.path.join(PACKAGE_DIR, f'tavrel_{VERSION}_{architecture}.deb')


PACKAGE = package(ARCHITECTURE)  # this machine's
