"""Just enough of an RFB (VNC) client to ask an Xtigervnc server for a new desktop layout, which
it carries out as RandR outputs, or QEMU's for a display's size: the SetDesktopSize message, over
the server's Unix socket."""
import socket
import struct

SET_ENCODINGS = 2
SET_DESKTOP_SIZE = 251
SECURITY_NONE = 1
RAW, DESKTOP_SIZE, EXTENDED_DESKTOP_SIZE = 0, -223, -308


def _read(sock, size):
    data = b''
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            raise ConnectionError('the VNC server closed the connection')
        data += chunk
    return data


def _layout_answer(sock):
    """The status the server gives a layout (0 done, 4 passed on, 1 to 3 refused), from the first
    ExtendedDesktopSize rectangle that answers a client's request."""
    while True:
        _, _, rectangles = struct.unpack('>BBH', _read(sock, 4))
        for _ in range(rectangles):
            reason, status, _, _, encoding = struct.unpack('>HHHHi', _read(sock, 12))
            if encoding != EXTENDED_DESKTOP_SIZE:
                continue  # DesktopSize carries nothing more, and no pixels were asked for
            _read(sock, 16 * _read(sock, 4)[0])
            if reason == 1:
                return status


def set_desktop_layout(path, screens, ids=None, answered=False):
    """screens: (x, y, width, height) of each screen; the desktop is their bounding box. ids: the
    screens' ids, 1, 2, ... unless given; a screen keeps its output as long as it keeps its id.
    answered: returns the server's status once it answers (QEMU drops the request of a client
    that has gone before it is read)."""
    width = max(x + w for x, _, w, _ in screens)
    height = max(y + h for _, y, _, h in screens)
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.settimeout(10)
        sock.connect(path)
        _read(sock, 12)  # the server's protocol version
        sock.sendall(b'RFB 003.008\n')
        types = _read(sock, _read(sock, 1)[0])
        if SECURITY_NONE not in types:
            raise ConnectionError(f'the VNC server wants authentication: {list(types)}')
        sock.sendall(bytes([SECURITY_NONE]))
        if struct.unpack('>I', _read(sock, 4))[0] != 0:
            raise ConnectionError('the VNC server refused the connection')
        sock.sendall(b'\x01')  # shared
        _, _, _, name_length = struct.unpack('>HH16sI', _read(sock, 24))
        _read(sock, name_length)
        # The server answers a layout with an ExtendedDesktopSize update, and fails on a client that
        # cannot take one.
        encodings = (RAW, DESKTOP_SIZE, EXTENDED_DESKTOP_SIZE)
        sock.sendall(struct.pack(f'>BxH{len(encodings)}i', SET_ENCODINGS, len(encodings), *encodings))
        message = struct.pack('>BxHHBx', SET_DESKTOP_SIZE, width, height, len(screens))
        for number, (x, y, w, h) in zip(ids or range(1, len(screens) + 1), screens):
            message += struct.pack('>IHHHHI', number, x, y, w, h, 0)
        sock.sendall(message)
        return _layout_answer(sock) if answered else None
