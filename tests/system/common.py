"""Paths and checks shared by the end-to-end tests of the programs."""
import os
import shutil
import subprocess
import sys

SOURCE = os.environ.get('TAVREL_SOURCE_DIR') or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, 'scripts'))

from wine_session import WineSession, wait_for  # noqa: E402  (re-exported for the tests)
from win32_guest import win32_path  # noqa: E402

BUILD = os.path.join(SOURCE, 'build')
WIN32_DIR = os.environ.get('TAVREL_WIN32_DIR') or os.path.join(BUILD, 'win32')
WIN64_DIR = os.environ.get('TAVREL_WIN64_DIR') or os.path.join(BUILD, 'win64')
PROGRAM_32 = os.path.join(WIN32_DIR, 'win', 'tavrel.exe')  # the program that ships
PROGRAM_64 = os.path.join(WIN64_DIR, 'win', 'tavrel.exe')  # the same, for Wine here
HELPERS = os.path.join(WIN64_DIR, 'tests', 'win')
HELPERS_32 = os.path.join(WIN32_DIR, 'tests', 'win')  # for the emulated guest
PATTERN_CHECK = os.environ.get('PATTERN_CHECK') or os.path.join(BUILD, 'host', 'tests', 'pattern_check')
ARTIFACTS = os.environ.get('TAVREL_ARTIFACTS') or os.path.join(BUILD, 'test-artifacts')

# Where the 32-bit program runs here: 'native' (under 32-bit Wine beside the x86-64 build) or
# 'emulated' (in the emulated guest), and why.
WIN32_PATH, WIN32_WHY = win32_path()

__all__ = ['WineSession', 'wait_for', 'PROGRAM_32', 'PROGRAM_64', 'HELPERS', 'helper', 'check_pattern',
           'keep', 'artifact_path', 'WIN32_PATH', 'WIN32_WHY']


def helper(name, bits=64):
    return os.path.join(HELPERS_32 if bits == 32 else HELPERS, name + '.exe')


def check_pattern(image):
    """Compares a PPM image with the reference; returns (passed, report)."""
    result = subprocess.run([PATTERN_CHECK, image], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, timeout=120)
    return result.returncode == 0, result.stdout.strip()


def artifact_path(name):
    os.makedirs(ARTIFACTS, exist_ok=True)
    return os.path.join(ARTIFACTS, name)


def keep(image, name):
    """Keeps an image of a failing case for inspection, with its faults marked; returns where."""
    kept = artifact_path(name)
    shutil.copyfile(image, kept)
    faults = os.path.splitext(kept)[0] + '-faults.ppm'
    subprocess.run([PATTERN_CHECK, image, faults], stdout=subprocess.DEVNULL, timeout=120)
    return kept


def processes_with(name, environment_entry):
    """Ids of the processes called name whose environment holds environment_entry (NAME=value):
    those a test started, through whatever launcher, among the machine's others."""
    found = []
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open(f'/proc/{pid}/comm') as comm, open(f'/proc/{pid}/environ', 'rb') as environ:
                if comm.read().strip() == name and environment_entry.encode() in environ.read().split(b'\0'):
                    found.append(int(pid))
        except OSError:  # gone meanwhile, or not ours to read
            pass
    return found
