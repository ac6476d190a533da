"""The Linux program's builds, this machine's release build (`make build`) and the ARM ones that
the ARM packages hold (`make package`, which cross-builds them as Debian does), and how the tests run
each here: an ARM program under qemu-user with the target's libraries from / (multiarch), so that
nothing is registered with binfmt_misc, which is not mounted here and would change the whole
machine if it were."""
import atexit
import os
import shutil
import struct
import subprocess
import tempfile
from typing import NamedTuple, Optional

from linux_run import LINUX_DIR
from release import ARCHITECTURE, package

# ELF machines (e_machine), and the ARM flags that make a program armhf rather than armel.
EM_X86_64, EM_ARM, EM_AARCH64 = 62, 40, 183
EF_ARM_EABI5, EF_ARM_ABI_FLOAT_HARD = 0x05000000, 0x400


_unpacked = {}


def packaged_program(architecture):
    """The program of the architecture's package, unpacked once per test process."""
    if architecture not in _unpacked:
        if not os.path.exists(package(architecture)):
            raise FileNotFoundError(f'no {package(architecture)}: `make package` builds it')
        folder = tempfile.mkdtemp(prefix=f'tavrel-{architecture}-package-')
        atexit.register(shutil.rmtree, folder, True)
        subprocess.run(['dpkg-deb', '--extract', package(architecture), folder], check=True)
        _unpacked[architecture] = os.path.join(folder, 'usr', 'bin', 'tavrel')
    return _unpacked[architecture]


class Build(NamedTuple):
    architecture: str  # Debian's name
    build_dir: Optional[str]  # None: the architecture's package holds the program
    emulator: Optional[str]
    machine: int
    flags: int  # e_flags bits its programs must have

    @property
    def program(self):
        return os.path.join(self.build_dir, 'linux', 'tavrel') if self.build_dir else packaged_program(self.architecture)

    def command(self, program=None):
        """The command that runs this build's program (or the same program from elsewhere) here."""
        program = program or self.program
        return [self.emulator, '-L', '/', program] if self.emulator else [program]


HOST = Build(ARCHITECTURE, LINUX_DIR, None, EM_X86_64, 0)  # Debian 12 on x86-64
ARM64 = Build('arm64', None, 'qemu-aarch64', EM_AARCH64, 0)
ARMHF = Build('armhf', None, 'qemu-arm', EM_ARM, EF_ARM_EABI5 | EF_ARM_ABI_FLOAT_HARD)


def elf_machine(path):
    """(e_machine, e_flags) of a little-endian ELF file; raises ValueError for anything else."""
    with open(path, 'rb') as f:
        header = f.read(64)
    if header[:4] != b'\x7fELF' or header[5] != 1:
        raise ValueError(f'{path} is no little-endian ELF file')
    (machine,) = struct.unpack_from('<H', header, 18)
    # e_flags follows e_entry, e_phoff and e_shoff, of 4 or 8 bytes by the ELF class.
    (flags,) = struct.unpack_from('<I', header, 36 if header[4] == 1 else 48)
    return machine, flags
