"""The shipped executable's size once stripped, whether its icon is in it, and what it imports."""
import os
import shutil
import subprocess
import tempfile

import pefile

STRIP = 'i686-w64-mingw32-strip'
RT_ICON, RT_GROUP_ICON = 3, 14


def stripped_size(exe):
    """Bytes of a stripped copy: the build strips already, and this makes sure."""
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, os.path.basename(exe))
        shutil.copyfile(exe, copy)
        subprocess.run([STRIP, copy], check=True)
        return os.path.getsize(copy)


def has_icon(pe):
    resources = getattr(pe, 'DIRECTORY_ENTRY_RESOURCE', None)
    types = {entry.id for entry in resources.entries} if resources else set()
    return {RT_ICON, RT_GROUP_ICON} <= types


def imports(pe):
    return [entry.dll.decode() for entry in getattr(pe, 'DIRECTORY_ENTRY_IMPORT', [])]


def non_system(dlls, system_dir):
    """The DLLs that Windows does not ship, judged by the system folder of a Wine prefix."""
    shipped = {name.lower() for name in os.listdir(system_dir)}
    return [dll for dll in dlls if dll.lower() not in shipped]


def inspect(exe, system_dir):
    pe = pefile.PE(exe, fast_load=False)
    try:
        dlls = imports(pe)
        return {
            'bytes': os.path.getsize(exe),
            'stripped_bytes': stripped_size(exe),
            'icon': has_icon(pe),
            'imports': dlls,
            'non_system': non_system(dlls, system_dir),
        }
    finally:
        pe.close()
