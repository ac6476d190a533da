"""The Windows program's --auto-adjust against the stand-in dxva2.dll (tests/win/dxva2.cpp): the
stand-in put in a Wine prefix's system folder, where the program loads dxva2.dll from; a folder
that holds a copy of the program and the settings of the stand-in's emulated monitors, where the
stand-in writes its log; and what the program's message box must say of each outcome."""
import os
import shutil

from common import WIN32_DIR, WIN64_DIR

SETTLE_SECONDS = 1.0  # kSettleMilliseconds
LIMIT_SECONDS = 15  # kAdjustLimitMilliseconds
OVERRIDE = 'dxva2=n'  # the dxva2.dll in the system folder, not Wine's own
WINES_OWN = 'dxva2=b'  # Wine's own, which answers every call "not implemented"
NO_DXVA2 = 'dxva2='  # none at all, as on Windows before Vista

WITHOUT_AUTO_SETUP = '(prot(monitor)type(lcd)cmds(01 02 03)vcp(02 04 10 12 14(05 08 0B) 16 18 1A 60(0F 11 1E)))'

# Words the message box must hold for each outcome: why, and what to do.
USE_THE_BUTTON = ['Auto button on the monitor', "monitor's own menu"]
TURN_ON_DDC_CI = ['Turn DDC/CI on', 'Auto button on the monitor', 'adapter or dock']
WORDS = {
    'no dxva2': ['cannot ask a monitor to adjust itself', 'Windows Vista', *USE_THE_BUTTON],
    'no physical monitor': ['finds no monitor', 'DDC/CI', *TURN_ON_DDC_CI],
    'no capabilities': ['does not say what it can do', *USE_THE_BUTTON],
    'no auto setup': ['does not offer automatic adjustment', *USE_THE_BUTTON],
    'no answer': ['does not answer over DDC/CI', *TURN_ON_DDC_CI],
    'still busy': [f'had not finished after {LIMIT_SECONDS} seconds', 'Auto button on the monitor'],
    'ended before asked': ['closed before the monitor was asked', 'Start Tavrel Pattern again',
                           'leave the pattern on the screen'],
    'ended while adjusting': ['closed while the monitor was still adjusting', 'wrong picture',
                              'Start Tavrel Pattern again', 'leave the pattern on the screen'],
}
CLONE_SUBJECT = 'One of the monitors that show the pattern'
TITLE = 'Tavrel Pattern'


def stand_in(bits):
    return os.path.join(WIN32_DIR if bits == 32 else WIN64_DIR, 'tests', 'win', 'dxva2.dll')


def system_dxva2(prefix, bits):
    """Where a Wine prefix of 64-bit Wine keeps the dxva2.dll of a program of that many bits."""
    return os.path.join(prefix, 'drive_c', 'windows', 'system32' if bits == 64 else 'syswow64', 'dxva2.dll')


def install_stand_in(prefix, bits=64):
    """Puts the stand-in in the prefix's system folder, Wine's own kept beside it."""
    path = system_dxva2(prefix, bits)
    if not os.path.exists(path + '.wine'):
        os.rename(path, path + '.wine')
    shutil.copyfile(stand_in(bits), path)


def remove_stand_in(prefix, bits=64):
    """Puts Wine's own dxva2.dll back in the prefix's system folder."""
    path = system_dxva2(prefix, bits)
    if os.path.exists(path + '.wine'):
        os.replace(path + '.wine', path)


def monitor(x=0, y=0, **settings):
    """A monitor behind the display at (x, y): the settings file's lines (busy_ms=-1 for busy-ms -1)."""
    return [f'monitor {x},{y}', *(f'{key.replace("_", "-")} {value}' for key, value in settings.items())]


class StandIn:
    """folder, made afresh: the program as tavrel.exe and, unless monitors is None, the settings of
    the stand-in's monitors beside it; planted: a dxva2.dll beside it too, the stand-in, which the
    program must never load from there."""

    def __init__(self, folder, program, monitors, bits=64, planted=False):
        self.folder = folder
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.program = os.path.join(folder, 'tavrel.exe')
        shutil.copyfile(program, self.program)
        if planted:
            shutil.copyfile(stand_in(bits), os.path.join(folder, 'dxva2.dll'))
        if monitors is not None:
            with open(os.path.join(folder, 'dxva2-monitors.txt'), 'w') as settings:
                settings.write(''.join(line + '\n' for lines in monitors for line in lines))

    def log(self):
        try:
            with open(os.path.join(self.folder, 'dxva2.log')) as log:
                return log.read()
        except FileNotFoundError:
            return None


def events(log):
    """The log's lines as (seconds since 1970, words)."""
    return [(int(time) / 1e6, rest.split()) for time, _, rest in
            (line.partition(' ') for line in (log or '').splitlines())]


def calls(log, name):
    return [(at, words) for at, words in events(log) if words[0] == name]


def rejected(log):
    return [' '.join(words) for _, words in events(log) if words[0] == 'rejected:']


def writes(log):
    """(seconds, monitor) of each write the monitors took."""
    return [(at, int(words[2])) for at, words in calls(log, 'SetVCPFeature') if words[-1] == 'done']


def destroyed(log):
    return sorted(int(words[2]) for _, words in calls(log, 'DestroyPhysicalMonitor'))


def displays_asked(log):
    """The origins of the displays whose monitors the program asked for."""
    return {words[2] for name in ('GetNumberOfPhysicalMonitorsFromHMONITOR', 'GetPhysicalMonitorsFromHMONITOR')
            for _, words in calls(log, name)}
