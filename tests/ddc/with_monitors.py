#!/usr/bin/python3
"""Runs a command where I2C buses lead to emulated monitors (emulated_monitor.cpp), started by
unshare --mount --propagation private, as root:

    with_monitors.py FOLDER LIBRARY [--user UID] [--connector NAME=BUS]... BUS... -- COMMAND...

In this mount namespace only, /dev holds what programs need and /dev/i2c-BUS for each bus (a
character device without its driver, root's alone as no udev rule gave it to anyone), and /sys is a
sysfs of the buses' display adapter as ddcutil reads it through libudev; both are built in FOLDER,
where the monitors' files are. Each --connector is a DRM connector of the adapter, card0-NAME,
holding the EDID of the monitor on BUS and naming BUS as its DDC channel, as the kernel's drivers
do for VGA, DVI and HDMI. The command runs with the library preloaded, as UID if given."""
import os
import stat
import subprocess
import sys

KEPT_DEVICES = ['null', 'zero', 'full', 'random', 'urandom', 'tty']
KEPT_FOLDERS = ['pts', 'shm']
ADAPTER = 'devices/pci0000:00/0000:00:02.0'  # a display adapter, PCI class 0x030000
I2C_DEV_MAJOR = 89


def mount(*args):
    # Found where it is, whatever PATH the command is given.
    subprocess.run(['mount', *args], env=dict(os.environ, PATH='/usr/sbin:/usr/bin:/sbin:/bin'), check=True)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as file:
        file.write(text)


def link(target, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.symlink(target, path)


def build_dev(dev, buses):
    """The devices as nodes of their own, the same devices as the machine's; the folders bound,
    and carried along with /dev as it is bound recursively."""
    os.makedirs(dev)
    for name in filter(lambda name: os.path.exists(os.path.join('/dev', name)), KEPT_DEVICES):
        node, device = os.path.join(dev, name), os.stat(os.path.join('/dev', name))
        os.mknod(node, device.st_mode, device.st_rdev)
        os.chmod(node, stat.S_IMODE(device.st_mode))
    for name in filter(lambda name: os.path.exists(os.path.join('/dev', name)), KEPT_FOLDERS):
        os.makedirs(os.path.join(dev, name))
        mount('--bind', os.path.join('/dev', name), os.path.join(dev, name))
    os.symlink('/proc/self/fd', os.path.join(dev, 'fd'))
    for bus in buses:
        os.mknod(os.path.join(dev, f'i2c-{bus}'), stat.S_IFCHR | 0o600, os.makedev(I2C_DEV_MAJOR, bus))


def build_sys(sys_root, buses):
    """The adapter's buses as the kernel lays them out: the bus under its adapter, its i2c-dev
    device under the bus, both reached from their class and bus folders."""
    write(os.path.join(sys_root, ADAPTER, 'class'), '0x030000\n')
    os.makedirs(os.path.join(sys_root, 'class', 'i2c-dev'))
    os.makedirs(os.path.join(sys_root, 'bus', 'i2c', 'devices'))
    os.makedirs(os.path.join(sys_root, 'module', 'i2c_dev'))
    for bus in buses:
        name = f'i2c-{bus}'
        adapter = os.path.join(sys_root, ADAPTER, name)
        device = os.path.join(adapter, 'i2c-dev', name)
        write(os.path.join(adapter, 'name'), f'emulated display bus {bus}\n')
        link('../../../../bus/i2c', os.path.join(adapter, 'subsystem'))
        link('../../0000:00:02.0', os.path.join(adapter, 'device'))
        write(os.path.join(device, 'name'), f'emulated display bus {bus}\n')
        write(os.path.join(device, 'dev'), f'{I2C_DEV_MAJOR}:{bus}\n')
        write(os.path.join(device, 'uevent'), f'MAJOR={I2C_DEV_MAJOR}\nMINOR={bus}\nDEVNAME={name}\n')
        link('../../../../../../class/i2c-dev', os.path.join(device, 'subsystem'))
        link(f'../../../{name}', os.path.join(device, 'device'))
        link(f'../../{ADAPTER}/{name}/i2c-dev/{name}', os.path.join(sys_root, 'class', 'i2c-dev', name))
        link(f'../../../{ADAPTER}/{name}', os.path.join(sys_root, 'bus', 'i2c', 'devices', name))


def build_connectors(sys_root, folder, connectors):
    """Each connector beside the card, under the adapter, and reached from the drm class."""
    for name, bus in connectors:
        connector = os.path.join(sys_root, ADAPTER, 'drm', 'card0', f'card0-{name}')
        with open(os.path.join(folder, f'i2c-{bus}.monitor')) as monitor:
            edid = next(line.split()[1] for line in monitor if line.startswith('edid '))
        os.makedirs(connector)
        with open(os.path.join(connector, 'edid'), 'wb') as file:
            file.write(bytes.fromhex(edid))
        write(os.path.join(connector, 'status'), 'connected\n')
        os.symlink(f'../../../i2c-{bus}', os.path.join(connector, 'ddc'))
        link(f'../../{ADAPTER}/drm/card0/card0-{name}', os.path.join(sys_root, 'class', 'drm', f'card0-{name}'))


def main(argv):
    folder, library, rest = argv[1], argv[2], argv[3:]
    user, connectors = None, []
    while rest[0] in ('--user', '--connector'):
        if rest[0] == '--user':
            user = int(rest[1])
        else:
            name, bus = rest[1].split('=')
            connectors.append((name, int(bus)))
        rest = rest[2:]
    split = rest.index('--')
    buses, command = [int(bus) for bus in rest[:split]], rest[split + 1:]

    root = os.path.join(folder, 'root')
    os.makedirs(root, exist_ok=True)
    mount('-t', 'tmpfs', 'tmpfs', root)
    build_dev(os.path.join(root, 'dev'), buses)
    build_sys(os.path.join(root, 'sys'), buses)
    build_connectors(os.path.join(root, 'sys'), folder, connectors)
    mount('--rbind', os.path.join(root, 'dev'), '/dev')
    mount('--bind', os.path.join(root, 'sys'), '/sys')

    preloaded = os.environ.get('LD_PRELOAD')
    os.environ['LD_PRELOAD'] = library + (' ' + preloaded if preloaded else '')
    os.environ['TAVREL_EMULATED_MONITORS'] = folder
    os.environ['SYSTEMD_DEVICE_VERIFY_SYSFS'] = '0'  # libudev takes this tmpfs for sysfs
    if user is not None:
        os.setgroups([])
        os.setgid(user)
        os.setuid(user)
    os.execvp(command[0], command)


if __name__ == '__main__':
    main(sys.argv)
