"""The emulated Debian guest (amd64) where the Linux program runs on the console (KMS/DRM), with no X
and no Wayland (scripts/guest_machine.py builds and boots it from its recipe, scripts/guest/console/).
Its screens are read through QMP's screendump, its keyboard and mouse driven through QMP.

    with ConsoleGuest(['VGA,id=vga,edid=on,xres=1024,yres=768,vgamem_mb=64']) as guest:
        guest.install(deb)                        # apt, from the guest's local archive
        program = guest.start_process(['tavrel'])
        guest.screendump('vga', 'shot.ppm')       # a display device's screen, to a host path
        guest.send_key('a')
        program.wait(10)

    scripts/console_guest.py build    builds the guest if its recipe changed, as make test does

The guest runs under qemu-system-x86_64 with TCG: /dev/kvm here, where there is one, may be a
device that boots no ordinary guest kernel.
"""
import json
import os
import sys
import time

from guest_machine import GuestError, GuestMachineSession, Machine

MACHINE = Machine('console', 'qemu-system-x86_64', 'max', '1024')
# The guest's own keyboard repeats held keys (QEMU's PS/2 keyboard sends no repeats), as a real one does.
KERNEL_OPTIONS = 'tavrel.mode=run atkbd.softrepeat=1'


class ConsoleGuest(GuestMachineSession):
    """The guest booted with the given display devices (QEMU -device values, each with an id) and
    the PS/2 keyboard and mouse of QEMU's pc machine. resizable: the id of a virtio-gpu device
    shown on a VNC server at vnc_socket, whose clients may ask it for a size as a window would
    (a size of 0x0 unplugs its output)."""

    machine = MACHINE
    takes = 'some minutes'

    def __init__(self, displays, say=None, resizable=None):
        super().__init__({'PATH': '/usr/sbin:/usr/bin:/sbin:/bin', 'HOME': '/root', 'LANG': 'C.UTF-8'}, say)
        self.displays = displays
        self.resizable = resizable
        self.vnc_socket = None
        self._qmp = None
        self._qmp_buffer = b''

    def devices(self):
        self._qmp_path = os.path.join(self.scratch, 'qmp.sock')
        devices = ['-qmp', f'unix:{self._qmp_path},server=on,wait=off']
        for display in self.displays:
            devices += ['-device', display]
        if self.resizable:
            self.vnc_socket = os.path.join(self.scratch, 'vnc.sock')
            devices += ['-vnc', f'unix:{self.vnc_socket},display={self.resizable}']
        return devices

    def _start(self):
        self._boot(KERNEL_OPTIONS)
        self._qmp = self._connect(self._qmp_path, time.monotonic())
        self._qmp_answer()  # the greeting
        self.qmp('qmp_capabilities')

    def close(self):
        if self._qmp:
            self._qmp.close()
            self._qmp = None
        super().close()

    # --- QMP -----------------------------------------------------------------------------

    def _qmp_answer(self):
        """The next line that is not an event."""
        while True:
            line, found, rest = self._qmp_buffer.partition(b'\n')
            if found:
                self._qmp_buffer = rest
                message = json.loads(line)
                if 'event' not in message:
                    return message
                continue
            chunk = self._qmp.recv(65536)
            if not chunk:
                raise GuestError(f'QEMU closed its QMP socket:\n{self.console_tail()}')
            self._qmp_buffer += chunk

    def qmp(self, command, **arguments):
        self._qmp.settimeout(60)
        self._qmp.sendall(json.dumps({'execute': command, 'arguments': arguments}).encode() + b'\n')
        answer = self._qmp_answer()
        if 'error' in answer:
            raise GuestError(f'{command}: {answer["error"].get("desc")}')
        return answer.get('return')

    def screendump(self, device, path):
        """The screen of a display device (its id) as a PPM image at a host path."""
        self.qmp('screendump', filename=os.path.abspath(path), device=device)

    def send_key(self, *keys):
        """Presses QEMU's named keys (qcodes: 'a', 'shift', 'print', ...) together and lets them go."""
        self.qmp('send-key', keys=[{'type': 'qcode', 'data': key} for key in keys])

    def key(self, key, down):
        """Presses a key (down) or lets it go, at once."""
        self.qmp('input-send-event', events=[{'type': 'key', 'data': {'down': down, 'key': {'type': 'qcode',
                                                                                               'data': key}}}])

    def click(self, button):
        """A mouse button ('left', 'middle', 'right', 'wheel-up', ...) pressed and let go."""
        for down in (True, False):
            self.qmp('input-send-event', events=[{'type': 'btn', 'data': {'down': down, 'button': button}}])

    # --- the guest -----------------------------------------------------------------------

    def install(self, deb):
        """Installs a Debian package with apt from the guest's local archive; raises GuestError,
        with apt's words, when it cannot."""
        code, out = self.shell(f'apt-get install -y -q --no-install-recommends {self.put(deb)}', timeout=600)
        if code != 0:
            raise GuestError(f'apt could not install {os.path.basename(deb)} in the guest:\n{out}')


def main():
    if sys.argv[1:] != ['build']:
        sys.exit('usage: scripts/console_guest.py build')
    print(f'Console guest: {MACHINE.ensure_built(takes=ConsoleGuest.takes)}')


if __name__ == '__main__':
    main()
