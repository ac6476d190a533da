"""Monitors on emulated I2C buses for --auto-adjust: their EDIDs and capabilities, the command
that runs a program where the buses lead to them (tests/ddc/with_monitors.py, with the library
tests/ddc/emulated_monitor.cpp preloaded), and what they received, read back from their logs; and
an EDID given to an X output, as a monitor's driver would."""
import ctypes
import os
import shutil
import sys
import tempfile

from common import BUILD, SOURCE, processes_with

EMULATED_MONITOR = os.environ.get('EMULATED_MONITOR') or os.path.join(BUILD, 'host', 'tests', 'libemulated_monitor.so')
WITH_MONITORS = os.path.join(SOURCE, 'tests', 'ddc', 'with_monitors.py')
NOBODY = 65534

# A capabilities string as monitors give it, with auto setup (1E) and without.
CAPABILITIES = '(prot(monitor)type(lcd)model(TAV1)cmds(01 02 03 0C E3 F3)vcp(02 04 05 10 12 14(05 08 0B) 1E 60(01 03) DF)mccs_ver(2.1))'
WITHOUT_AUTO_SETUP = '(prot(monitor)type(lcd)model(TAV2)cmds(01 02 03 0C E3 F3)vcp(02 04 05 10 12 14(05 08 1E) 60(01 03) DF)mccs_ver(2.1))'

SET_AUTO_SETUP = bytes.fromhex('51 84 03 1e 00 01 a7')  # Set VCP 0x1E = 1, as DDC/CI frames it
SET_VCP = 0x03


def edid(name, product, serial, maker='TAV', checksum=True):
    """An EDID 1.4 base block: the maker's PNP id, a product code, a serial number, a preferred
    1920x1080 timing and the monitor's name (text, or whatever bytes a monitor may send: up to 13);
    checksum=False: a wrong checksum."""
    block = bytearray(128)
    block[0:8] = b'\x00\xff\xff\xff\xff\xff\xff\x00'
    packed = sum((ord(letter) - 64) << shift for letter, shift in zip(maker, (10, 5, 0)))
    block[8:10] = packed.to_bytes(2, 'big')
    block[10:12] = product.to_bytes(2, 'little')
    block[12:16] = serial.to_bytes(4, 'little')
    block[16:20] = bytes([1, 33, 1, 4])  # week 1 of 2023, EDID 1.4
    block[20] = 0x80  # digital input
    block[38:54] = b'\x01' * 16  # no standard timings
    block[54:72] = bytes.fromhex('023a801871382d40582c4500c48e2100001e')
    text = (name.encode() if isinstance(name, str) else name)[:13]
    block[72:90] = bytes([0, 0, 0, 0xFC, 0]) + text + (b'\n' + b' ' * 12)[:13 - len(text)]
    for at in (90, 108):
        block[at:at + 18] = bytes([0, 0, 0, 0x10]) + bytes(14)  # dummy descriptors
    block[127] = (-sum(block[:127]) + (0 if checksum else 1)) & 0xFF
    return bytes(block)


class EmulatedBuses:
    """A folder of emulated monitors, one per bus, and the logs of what each one received."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix='tavrel-monitors-')
        os.chmod(self.folder, 0o755)
        self.buses = []
        self.devices = []  # the buses with a /dev/i2c-N

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def add(self, bus, monitor_edid, capabilities=CAPABILITIES, answers=True, busy_ms=1500, stall_ms=0,
            device=True):
        """A monitor on /dev/i2c-BUS; capabilities: text, or whatever bytes a monitor may send;
        answers=False: nothing answers at 0x37 (DDC/CI off in its menu); busy_ms: how long its auto
        setup runs, stall_ms: how long each read takes meanwhile; device=False: the bus has no
        /dev/i2c-BUS, as without the i2c-dev module."""
        if isinstance(capabilities, str):
            capabilities = capabilities.encode()
        with open(os.path.join(self.folder, f'i2c-{bus}.monitor'), 'w') as file:
            file.write(f'edid {monitor_edid.hex()}\ncapabilities {capabilities.hex()}\nanswers {int(answers)}\n'
                       f'busy-ms {busy_ms}\nstall-ms {stall_ms}\n')
        self.buses.append(bus)
        if device:
            self.devices.append(bus)

    def command(self, argv, user=None, connectors=None):
        """argv run where the buses lead to the monitors, as root or as the user id given;
        connectors: {DRM connector name: bus}, each holding that bus's monitor's EDID and naming
        the bus as its DDC channel."""
        options = ['--user', str(user)] if user is not None else []
        for name, bus in (connectors or {}).items():
            options += ['--connector', f'{name}={bus}']
        return ['unshare', '--mount', '--propagation', 'private', sys.executable, WITH_MONITORS, self.folder,
                EMULATED_MONITOR, *options, *map(str, self.devices), '--', *argv]

    def messages(self, bus):
        """What the monitor on the bus received at 0x37: (CLOCK_MONOTONIC seconds, bytes, rejected)."""
        try:
            with open(os.path.join(self.folder, f'i2c-{bus}.log')) as log:
                lines = log.read().splitlines()
        except FileNotFoundError:
            return []
        received = []
        for line in lines:
            words = line.split()
            rejected = words[-1] == 'rejected'
            received.append((int(words[0]) / 1e9, bytes.fromhex(''.join(words[2:len(words) - rejected])), rejected))
        return received

    def writes(self, bus):
        """The Set VCP messages the monitor took, with their times."""
        return [(at, message) for at, message, rejected in self.messages(bus)
                if not rejected and len(message) > 2 and message[2] == SET_VCP]

    def ddcutil_processes(self):
        """The ddcutil processes that still run against these monitors."""
        return processes_with('ddcutil', f'TAVREL_EMULATED_MONITORS={self.folder}')

    def reset_logs(self):
        for bus in self.buses:
            for suffix in ('.log', '.state'):
                path = os.path.join(self.folder, f'i2c-{bus}{suffix}')
                if os.path.exists(path):
                    os.remove(path)


class _ScreenResources(ctypes.Structure):
    _fields_ = [('timestamp', ctypes.c_ulong), ('config_timestamp', ctypes.c_ulong), ('ncrtc', ctypes.c_int),
                ('crtcs', ctypes.POINTER(ctypes.c_ulong)), ('noutput', ctypes.c_int),
                ('outputs', ctypes.POINTER(ctypes.c_ulong)), ('nmode', ctypes.c_int), ('modes', ctypes.c_void_p)]


class _OutputInfo(ctypes.Structure):
    _fields_ = [('timestamp', ctypes.c_ulong), ('crtc', ctypes.c_ulong), ('name', ctypes.c_char_p),
                ('name_length', ctypes.c_int)]  # the rest is not read


def set_output_edids(display, edids):
    """Gives the X server's outputs, by name, the EDID property a monitor's driver would give them:
    {output name: EDID bytes}. RRChangeOutputProperty makes the property where it is missing."""
    x11 = ctypes.CDLL('libX11.so.6')
    xrandr = ctypes.CDLL('libXrandr.so.2')
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xrandr.XRRGetScreenResourcesCurrent.restype = ctypes.POINTER(_ScreenResources)
    xrandr.XRRGetScreenResourcesCurrent.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xrandr.XRRFreeScreenResources.argtypes = [ctypes.c_void_p]
    xrandr.XRRGetOutputInfo.restype = ctypes.POINTER(_OutputInfo)
    xrandr.XRRGetOutputInfo.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
    xrandr.XRRFreeOutputInfo.argtypes = [ctypes.c_void_p]
    xrandr.XRRChangeOutputProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                               ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    XA_INTEGER, PROP_MODE_REPLACE = 19, 0
    handle = x11.XOpenDisplay(display.encode())
    if not handle:
        raise RuntimeError(f'cannot open {display}')
    try:
        resources = xrandr.XRRGetScreenResourcesCurrent(handle, x11.XDefaultRootWindow(handle))
        atom = x11.XInternAtom(handle, b'EDID', 0)
        found = set()
        for i in range(resources.contents.noutput):
            output = resources.contents.outputs[i]
            info = xrandr.XRRGetOutputInfo(handle, resources, output)
            name = info.contents.name.decode()
            xrandr.XRRFreeOutputInfo(info)
            if name in edids:
                data = edids[name]
                xrandr.XRRChangeOutputProperty(handle, output, atom, XA_INTEGER, 8, PROP_MODE_REPLACE, data, len(data))
                found.add(name)
        xrandr.XRRFreeScreenResources(resources)
        x11.XSync(handle, 0)
    finally:
        x11.XCloseDisplay(handle)
    if found != set(edids):
        raise RuntimeError(f'no outputs {sorted(set(edids) - found)} on {display}')
