"""The Linux program's PNG export (tavrel --png FILE [--size WxH]), run from outside as a person
would: the images at many sizes against the reference and against the running program's own
screen, the file's chunks, standard output, bad sizes, and every way a write can fail, each
leaving the target folder as it was."""
import contextlib
import os
import pty
import resource
import signal
import stat
import struct
import subprocess
import tempfile
import threading
import time
import unittest

import png_file
from common import PATTERN_CHECK, check_pattern, keep
from linux_run import NO_CONSOLE, PROGRAM, LinuxPatternTestCase, XSession, default_signals, wait_for
from screen_text import read_ppm
from session import end_process

SIZES = [
    # width, height
    (1, 1),  # the smallest
    (33, 17),  # odd, and too small for either font: no text at all
    (1021, 767),  # odd both ways
    (1920, 1080),
    (3840, 2160),
    (768, 1366),  # portrait
    (7680, 4320),
    (10836, 600),  # rows too long for deflate to match the row above: cut into pieces
    (65535, 300),  # very wide
    (300, 65535),  # very tall
]
NO_FONT_BELOW_HEIGHT = 26  # H / 26 and H / 30, the fonts' cell heights, are both 0 below it

BAD_SIZES = ['0x5', '5x0', '65536x1', '1x65536', '1920', '1920x', 'x1080', '-1x5', '1e3x5', '+5x5', ' 5x5', '5x5 ',
             '5 x5', '0x1080', '1920X1080', '5x5x5', '0x10', '99999999999999999999x5', '5x18446744073709551617', '']

TERMINAL = 'tavrel: not writing a PNG image to a terminal: redirect standard output, or name a file\n'
NOBODY = 65534

# Every signal that a program can catch whose default action ends it (signal(7)), real-time ones
# too; but SIGXFSZ, which the export ignores so that a limit on file sizes fails the write.
ENDING_SIGNALS = [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGILL, signal.SIGTRAP, signal.SIGABRT,
                  signal.SIGBUS, signal.SIGFPE, signal.SIGUSR1, signal.SIGSEGV, signal.SIGUSR2, signal.SIGPIPE,
                  signal.SIGALRM, signal.SIGTERM, signal.SIGSTKFLT, signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF,
                  signal.SIGIO, signal.SIGPWR, signal.SIGSYS, signal.SIGRTMIN, signal.SIGRTMIN + 1, signal.SIGRTMAX]

# The colour intent and the primaries and white point of sRGB as gAMA and cHRM give them.
SRGB_RELATIVE_COLORIMETRIC = b'\x01'
SRGB_GAMMA = 45455
SRGB_CHROMATICITIES = (31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)


def no_display_env():
    """The environment with no display of any kind: --size needs none."""
    return {name: value for name, value in os.environ.items()
            if name not in ('DISPLAY', 'WAYLAND_DISPLAY', 'WAYLAND_SOCKET', 'XDG_RUNTIME_DIR', 'SDL_VIDEODRIVER')}


def export(*args, env=None, **run):
    """Runs the program with the arguments; gives the finished process, its output as bytes."""
    run.setdefault('stdout', subprocess.PIPE)
    return subprocess.run([PROGRAM, *args], env=env or no_display_env(), stderr=subprocess.PIPE, timeout=300,
                          preexec_fn=run.pop('preexec_fn', default_signals), **run)


def folder_state(folder):
    """Every entry under the folder, hidden ones too: {relative path: (mode, bytes or None)}."""
    state = {}
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(root, name)
            info = os.lstat(path)
            content = None
            if stat.S_ISREG(info.st_mode):
                with open(path, 'rb') as f:
                    content = f.read()
            state[os.path.relpath(path, folder)] = (stat.filemode(info.st_mode), content)
    return state


def read_png(path):
    with open(path, 'rb') as png:
        return png.read()


def as_nobody():
    """Runs the program as a user without root's rights over files."""
    default_signals()
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def writing_into(pid, folder):
    """Whether the process holds a file in the folder open for writing, named or not (an unnamed
    file shows as 'FOLDER/#INODE (deleted)'); the file it replaces, held only to be looked at, is
    not one."""
    fds = f'/proc/{pid}/fd'
    with contextlib.suppress(OSError):
        for fd in os.listdir(fds):
            with contextlib.suppress(OSError):
                if not os.readlink(os.path.join(fds, fd)).startswith(folder + '/'):
                    continue
                with open(f'/proc/{pid}/fdinfo/{fd}') as info:
                    flags = next(int(line.split()[1], 8) for line in info if line.startswith('flags:'))
                if flags & os.O_ACCMODE != os.O_RDONLY:
                    return True
    return False


def no_core_dump():
    """A death that dumps core (SIGQUIT, SIGXFSZ) leaves no core file in the test's folder."""
    default_signals()
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def signal_name(number):
    with contextlib.suppress(ValueError):
        return signal.Signals(number).name
    return f'SIGRTMIN+{number - signal.SIGRTMIN}'


class ExportTestCase(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.folder = os.path.join(self.scratch.name, 'target')  # where the program writes
        self.work = os.path.join(self.scratch.name, 'work')  # the test's own files
        os.mkdir(self.folder)
        os.mkdir(self.work)
        os.chmod(self.scratch.name, 0o755)  # for the case run as another user

    def tearDown(self):
        self.scratch.cleanup()

    def assert_written(self, result):
        self.assertEqual((result.returncode, result.stderr.decode()), (0, ''))

    def assert_pattern(self, png, width, height):
        """The PNG, decoded here (every CRC and the Adler-32 checked) and passed by pngcheck, is the
        pattern at that size: exactly the reference outside the text boxes, a blend of background
        and text colour inside them; with no font, the reference everywhere."""
        checked = subprocess.run(['pngcheck', png], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout)
        decoded = png_file.pixels(read_png(png))
        self.assertEqual(decoded[:2], (width, height))
        ppm = png_file.write_ppm(os.path.join(self.work, f'{width}x{height}.ppm'), *decoded)
        if height < NO_FONT_BELOW_HEIGHT:
            reference = os.path.join(self.work, 'reference.ppm')
            subprocess.run([PATTERN_CHECK, '--reference', str(width), str(height), reference], check=True)
            self.assertEqual(read_ppm(ppm), read_ppm(reference), f'{width}x{height} is not the reference')
            return
        passed, report = check_pattern(ppm)
        if not passed:
            self.fail(f'{report}\nkept: {keep(ppm, f"png-{width}x{height}.ppm")}')


class ImageTest(ExportTestCase):
    def test_each_size_is_the_pattern_and_replaces_the_file_whole(self):
        target = os.path.join(self.folder, 'pattern.png')
        with open(target, 'wb') as old:
            old.write(b'the file before')
        os.chmod(target, 0o600)
        for width, height in SIZES:
            with self.subTest(f'{width}x{height}'):
                self.assert_written(export('--png', target, '--size', f'{width}x{height}'))
                self.assertEqual(sorted(os.listdir(self.folder)), ['pattern.png'], 'something was left beside it')
                self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o600, 'the file lost its mode')
                self.assert_pattern(target, width, height)

    def test_the_chunks_say_srgb_the_program_and_the_size(self):
        target = os.path.join(self.folder, 'x.png')
        self.assert_written(export('--png', target, '--size', '1920x1080'))
        found = png_file.chunks(read_png(target))
        kinds = [kind for kind, _ in found]
        first_data = kinds.index('IDAT')
        self.assertEqual(kinds[0], 'IHDR')
        self.assertEqual(sorted(kinds[1:first_data]), ['cHRM', 'gAMA', 'sRGB', 'tEXt', 'tEXt'])
        self.assertEqual(set(kinds[first_data:-1]), {'IDAT'})
        self.assertEqual(found[-1], ('IEND', b''))
        body = dict(found[:first_data])
        self.assertEqual(png_file.header(read_png(target)), (1920, 1080, 8, 2, 0, 0, 0))  # 8-bit RGB, not interlaced
        self.assertEqual(body['sRGB'], SRGB_RELATIVE_COLORIMETRIC)
        self.assertEqual(struct.unpack('>I', body['gAMA'])[0], SRGB_GAMMA)
        self.assertEqual(struct.unpack('>8I', body['cHRM']), SRGB_CHROMATICITIES)
        texts = dict(text.split(b'\0', 1) for kind, text in found if kind == 'tEXt')
        version = export('--version').stdout.decode().strip()
        self.assertEqual(texts, {b'Software': version.encode(), b'Title': b'Tavrel Pattern 1920x1080'})

    def test_standard_output_and_a_pipe_get_the_same_bytes(self):
        target = os.path.join(self.folder, 'x.png')
        self.assert_written(export('--png', target, '--size', '1021x767'))
        to_stdout = export('--png', '-', '--size', '1021x767')
        self.assert_written(to_stdout)
        self.assertEqual(to_stdout.stdout, read_png(target))

        fifo = os.path.join(self.folder, 'fifo')
        os.mkfifo(fifo)
        received = []
        reader = threading.Thread(target=lambda: received.append(read_png(fifo)), daemon=True)
        reader.start()
        self.assert_written(export('--png', fifo, '--size', '1021x767'))
        reader.join(30)
        self.assertEqual(received, [read_png(target)])
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode), 'the pipe was replaced by a file')

    def test_a_new_file_gets_the_mode_the_umask_gives(self):
        target = os.path.join(self.folder, 'x.png')
        for umask in (0o022, 0o077, 0o002):
            with self.subTest(f'umask {umask:03o}'):
                with contextlib.suppress(FileNotFoundError):
                    os.remove(target)
                self.assert_written(export('--png', target, '--size', '64x48',
                                           preexec_fn=lambda: (default_signals(), os.umask(umask))))
                self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o666 & ~umask)


# Makes open() fail as on a file system that keeps no unnamed files (O_TMPFILE), for the program
# to fall back to a named temporary file.
NO_UNNAMED_FILES_C = r'''
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>

static int Open(const char* name, int folder, const char* path, int flags, va_list list) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    int (*real)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, name);
    return real(folder, path, flags, va_arg(list, int));
}
int openat(int folder, const char* path, int flags, ...) { va_list l; va_start(l, flags); int r = Open("openat", folder, path, flags, l); va_end(l); return r; }
int openat64(int folder, const char* path, int flags, ...) { va_list l; va_start(l, flags); int r = Open("openat64", folder, path, flags, l); va_end(l); return r; }
'''

# The signal numbered $SIGNAL_ONCE_NAMED the moment the complete image gets its hidden name, before
# the rename.
SIGNAL_ONCE_NAMED_C = r'''
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    int (*real)(int, const char*, int, const char*, int) =
        (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
    int result = real(fromDir, from, toDir, to, flags);
    raise(atoi(getenv("SIGNAL_ONCE_NAMED")));
    return result;
}
'''


# The link named link.png, read, says it leads to $SEEMING_LINK, as a link swapped after the kernel
# followed it would.
LINK_SWAPPED_C = r'''
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int Swapped(const char* path) {
    size_t length = strlen(path);
    return length >= 8 && strcmp(path + length - 8, "link.png") == 0;
}
static ssize_t Seeming(char* buffer, size_t size) {
    const char* seeming = getenv("SEEMING_LINK");
    size_t length = strlen(seeming);
    if (length > size) length = size;
    memcpy(buffer, seeming, length);
    return (ssize_t)length;
}
ssize_t readlink(const char* path, char* buffer, size_t size) {
    if (Swapped(path)) return Seeming(buffer, size);
    return ((ssize_t (*)(const char*, char*, size_t))dlsym(RTLD_NEXT, "readlink"))(path, buffer, size);
}
ssize_t readlinkat(int folder, const char* path, char* buffer, size_t size) {
    if (Swapped(path)) return Seeming(buffer, size);
    return ((ssize_t (*)(int, const char*, char*, size_t))dlsym(RTLD_NEXT, "readlinkat"))(folder, path, buffer, size);
}
'''


@contextlib.contextmanager
def protected_symlinks():
    """The kernel's rule that no process follows another user's link in a world-writable sticky
    folder (Debian's default), on for the block, and put back as it was however the block ends."""
    setting = '/proc/sys/fs/protected_symlinks'
    with open(setting) as f:
        before = f.read().strip()
    with open(setting, 'w') as f:
        f.write('1')
    try:
        yield
    finally:
        with open(setting, 'w') as f:
            f.write(before)


def build_shim(work, name, source_text):
    """An LD_PRELOAD library built from the C source; its path."""
    shim = os.path.join(work, f'{name}.so')
    source = os.path.join(work, f'{name}.c')
    with open(source, 'w') as c:
        c.write(source_text)
    subprocess.run(['cc', '-shared', '-fPIC', '-o', shim, source, '-ldl'], check=True)
    return shim


class ReplaceTest(ExportTestCase):
    """The file named, or the one its links lead to, replaced whole: its mode and owner kept,
    nothing left behind whatever ends the program; open descriptors and pipes written straight."""

    def reference(self, size):
        """The image's bytes at that size, written to a new file."""
        path = os.path.join(self.work, f'reference-{size}.png')
        if not os.path.exists(path):
            self.assert_written(export('--png', path, '--size', size))
        return read_png(path)

    def test_links_lead_to_the_file_replaced(self):
        cases = [
            # the name given, {link: where it points} ({d}: the case's folder), the file that gets the image
            ('l.png', {'l.png': 'r.png'}, 'r.png'),
            ('a/l.png', {'a/l.png': '../b/r.png'}, 'b/r.png'),  # relative to the link's folder
            ('one.png', {'one.png': 'a/two.png', 'a/two.png': '{d}/b/r.png'}, 'b/r.png'),  # a chain, absolute at its end
            ('l.png', {'l.png': 'new.png'}, 'new.png'),  # pointing nowhere yet: made
        ]
        for number, (name, links, written) in enumerate(cases):
            with self.subTest(name=name, links=links):
                d = os.path.join(self.folder, str(number))
                os.makedirs(os.path.join(d, 'a'))
                os.makedirs(os.path.join(d, 'b'))
                if written != 'new.png':
                    with open(os.path.join(d, written), 'wb') as old:
                        old.write(b'the file before')
                links = {link: points.format(d=d) for link, points in links.items()}
                for link, points in links.items():
                    os.symlink(points, os.path.join(d, link))
                self.assert_written(export('--png', os.path.join(d, name), '--size', '64x48'))
                for link, points in links.items():
                    self.assertEqual(os.readlink(os.path.join(d, link)), points, f'{link} is no longer the link')
                self.assertEqual(read_png(os.path.join(d, written)), self.reference('64x48'))

    def test_a_link_the_kernel_refuses_to_follow_is_refused(self):
        """With fs.protected_symlinks on, nobody's link in a world-writable sticky folder leads root
        nowhere: not to root's file, not to a new name in root's folder, not as a folder on the way;
        root's own link there is followed."""
        if os.geteuid() != 0:
            self.skipTest('NOT RUN: another user\'s link and the kernel\'s setting need root')
        sticky = os.path.join(self.folder, 'sticky')
        private = os.path.join(self.folder, 'private')
        os.mkdir(sticky)
        os.chmod(sticky, 0o1777)
        os.mkdir(private, 0o700)
        for name in ('secret', 'mine.png'):
            with open(os.path.join(private, name), 'wb') as old:
                old.write(b'the file before')
        cases = [
            # the link in the sticky folder, where it points, who makes it; the name given after the link
            ('x.png', f'{private}/secret', 'nobody', ''),  # root's file, overwritten until now
            ('new.png', f'{private}/new.png', 'nobody', ''),  # nothing yet: made in root's folder
            ('folder', private, 'nobody', '/secret'),  # a link on the way to the name
            ('own.png', f'{private}/mine.png', 'root', ''),  # one's own link is followed
        ]
        with protected_symlinks():
            for link, points, owner, after in cases:
                with self.subTest(link=link, owner=owner):
                    subprocess.run(['ln', '-s', points, os.path.join(sticky, link)], check=True,
                                   preexec_fn=as_nobody if owner == 'nobody' else None)
                    target = os.path.join(sticky, link) + after
                    if owner == 'root':
                        self.assert_written(export('--png', target, '--size', '64x48'))
                        self.assertEqual(read_png(points), self.reference('64x48'))
                        self.assertTrue(os.path.islink(os.path.join(sticky, link)), 'the link was replaced')
                        continue
                    before = folder_state(self.folder)
                    result = export('--png', target, '--size', '64x48')
                    self.assertEqual((result.returncode, result.stderr.decode()),
                                     (1, f"tavrel: cannot write '{target}': Permission denied\n"))
                    self.assertEqual(folder_state(self.folder), before)

    def test_a_link_changed_as_it_is_followed_leads_nowhere(self):
        """A link read as leading elsewhere than the kernel found it leading, as when it is swapped
        meanwhile: the export fails and no file changes, neither the kernel's nor the other."""
        env = dict(no_display_env(), LD_PRELOAD=build_shim(self.work, 'link_swapped', LINK_SWAPPED_C))
        cases = [
            # where the link points, where it seems to point when it is read
            ('real.png', 'other.png'),
            ('nowhere.png', 'other.png'),  # the kernel finds nothing, the link seems to lead to a file
            ('real.png', 'nowhere.png'),
            # nothing where it points nor where it seems to: the file the kernel makes through the
            # link, found not to be where the link seemed to lead, is removed
            ('nowhere.png', 'elsewhere.png'),
        ]
        for real, seeming in cases:
            with self.subTest(real=real, seeming=seeming):
                for name in os.listdir(self.folder):
                    os.remove(os.path.join(self.folder, name))
                for name in ('real.png', 'other.png'):
                    with open(os.path.join(self.folder, name), 'wb') as old:
                        old.write(b'the file before')
                link = os.path.join(self.folder, 'link.png')
                os.symlink(real, link)
                before = folder_state(self.folder)
                result = export('--png', link, '--size', '64x48', env=dict(env, SEEMING_LINK=seeming))
                self.assertEqual((result.returncode, result.stderr.decode()),
                                 (1, f"tavrel: cannot write '{link}': its links changed while they were followed\n"))
                self.assertEqual(folder_state(self.folder), before)

    def test_an_open_descriptor_is_written_straight(self):
        """/dev/stdout and the like, however they name the program's own descriptor, name the file
        open on it: written as '-' writes it, at its offset, here after what the file held, as the
        shell opened it to append."""
        stdout_link = os.path.join(self.folder, 'stdout')
        os.symlink('/dev/stdout', stdout_link)
        received = os.path.join(self.work, 'received.png')
        # $$, the shell's process, is the program's once exec has replaced the shell with it.
        for name in ('/proc/self/fd/1', '/dev/fd/1', stdout_link, '/proc/thread-self/fd/1', '/proc/$$/fd/1',
                     '/proc/$$/task/$$/fd/1'):
            with self.subTest(name):
                before = folder_state(self.folder)
                with open(received, 'wb') as kept:
                    kept.write(b'kept')
                with open(received, 'ab') as out:
                    result = subprocess.run(['sh', '-c', f'exec "$0" --png "{name}" --size 64x48', PROGRAM],
                                            env=no_display_env(), stdout=out, stderr=subprocess.PIPE, timeout=300,
                                            preexec_fn=default_signals)
                self.assert_written(result)
                self.assertEqual(read_png(received), b'kept' + self.reference('64x48'))
                self.assertEqual(folder_state(self.folder), before)

    def test_a_replaced_file_keeps_its_mode_and_owner(self):
        if os.geteuid() != 0:
            self.skipTest('NOT RUN: files of two owners need root')
        target = os.path.join(self.folder, 'x.png')
        hard_link = os.path.join(self.work, 'hard.png')
        cases = [
            # who runs the program, the file's owner and group and mode before; after: owner, group
            ('root', (NOBODY, NOBODY, 0o640), (NOBODY, NOBODY)),  # root gives the file back to its owner
            ('root', (0, 0, 0o600), (0, 0)),
            ('root', (NOBODY, NOBODY, 0o444), (NOBODY, NOBODY)),  # root may write any file, as cp does
            ('nobody', (0, 0, 0o606), (NOBODY, NOBODY)),  # root's file that nobody may write: nobody's now
        ]
        os.chmod(self.folder, 0o777)
        for runner, (uid, gid, mode), owner in cases:
            with self.subTest(runner=runner, before=(uid, gid, oct(mode))):
                with open(target, 'wb') as old:
                    old.write(b'the file before')
                os.chown(target, uid, gid)
                os.chmod(target, mode)
                with contextlib.suppress(FileNotFoundError):
                    os.remove(hard_link)
                os.link(target, hard_link)
                self.assert_written(export('--png', target, '--size', '64x48',
                                           preexec_fn=as_nobody if runner == 'nobody' else default_signals))
                info = os.stat(target)
                self.assertEqual((info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)), (*owner, mode))
                self.assertEqual(read_png(target), self.reference('64x48'))
                self.assertEqual(read_png(hard_link), b'the file before', 'a hard link is a name of the old file')

    def test_a_folder_that_may_be_written_but_not_read(self):
        """A drop folder (0733): the image is written, and said to be."""
        drop = os.path.join(self.folder, 'drop')
        os.mkdir(drop)
        os.chmod(drop, 0o733)
        target = os.path.join(drop, 'x.png')
        # Root may read any folder: the program runs as nobody, as a user without the right would.
        self.assert_written(export('--png', target, '--size', '64x48',
                                   preexec_fn=as_nobody if os.geteuid() == 0 else default_signals))
        self.assertEqual(read_png(target), self.reference('64x48'))
        self.assertEqual(os.listdir(drop), ['x.png'])

    def test_a_non_blocking_pipe_is_waited_for(self):
        """The pipe's writing end shared non-blocking, as a parent may leave it, read slowly."""
        size = '10000x10000'
        reader, writer = os.pipe()
        os.set_blocking(writer, False)
        received = []

        def read_slowly():
            with open(reader, 'rb', buffering=0) as pipe:
                data = b''
                while chunk := pipe.read(4096):
                    data += chunk
                    time.sleep(0.001)
                received.append(data)

        thread = threading.Thread(target=read_slowly, daemon=True)
        thread.start()
        try:
            result = export('--png', '-', '--size', size, stdout=writer)
        finally:
            os.close(writer)
        thread.join(60)
        self.assert_written(result)
        self.assertEqual(received, [self.reference(size)])

    def assert_deaths_leave_the_folder(self, deaths, env=None, named=False):
        """Each signal, sent while the image is being written (into a hidden named file if named),
        ends the program as it would any program, and the folder is as it was."""
        target = os.path.join(self.folder, 'x.png')
        with open(target, 'wb') as old:
            old.write(b'the file before')
        before = folder_state(self.folder)
        def at_their_defaults():  # whatever the test's own parent left them at
            no_core_dump()
            for number in set(deaths) - {signal.SIGKILL}:
                signal.signal(number, signal.SIG_DFL)

        for number in deaths:
            with self.subTest(signal_name(number)):
                program = subprocess.Popen([PROGRAM, '--png', target, '--size', '65535x65535'],
                                           env=env or no_display_env(), stderr=subprocess.DEVNULL,
                                           preexec_fn=at_their_defaults)
                try:
                    writing = wait_for(lambda: writing_into(program.pid, self.folder), 20, interval=0.001)
                    program.send_signal(signal.SIGSTOP)  # held where it is, the image half written
                    self.assertTrue(writing, 'the program never opened a file in the folder')
                    hidden = [name for name in os.listdir(self.folder) if name.startswith('.tavrel-')]
                    self.assertEqual(len(hidden), 1 if named else 0, f'hidden files: {hidden}')
                    program.send_signal(number)
                    program.send_signal(signal.SIGCONT)
                    program.wait(20)
                finally:
                    end_process(program)
                self.assertEqual(program.returncode, -number)
                self.assertEqual(folder_state(self.folder), before)

    def test_any_death_leaves_the_folder_as_it_was(self):
        self.assert_deaths_leave_the_folder([signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT,
                                             signal.SIGKILL])

    def test_a_signal_once_the_image_is_named(self):
        """Between the hidden name and the rename, a signal that can wait ends the program once the
        image has the name; a kill leaves the whole image under the hidden name, as the README says."""
        target = os.path.join(self.folder, 'x.png')
        shim = build_shim(self.work, 'signal_once_named', SIGNAL_ONCE_NAMED_C)
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGKILL):
            with self.subTest(signal.Signals(number).name):
                for name in os.listdir(self.folder):
                    os.remove(os.path.join(self.folder, name))
                with open(target, 'wb') as old:
                    old.write(b'the file before')
                env = dict(no_display_env(), LD_PRELOAD=shim, SIGNAL_ONCE_NAMED=str(int(number)))
                self.assertEqual(export('--png', target, '--size', '64x48', env=env).returncode, -number)
                hidden = [name for name in os.listdir(self.folder) if name.startswith('.tavrel-')]
                if number == signal.SIGKILL:
                    self.assertEqual(len(hidden), 1, f'hidden files: {hidden}')
                    self.assertEqual(read_png(target), b'the file before')
                    self.assertEqual(read_png(os.path.join(self.folder, hidden[0])), self.reference('64x48'))
                else:
                    self.assertEqual(os.listdir(self.folder), ['x.png'])
                    self.assertEqual(read_png(target), self.reference('64x48'))

    def test_without_unnamed_files_a_hidden_temporary_is_renamed(self):
        """Where the folder keeps no unnamed files, a named temporary file stands in, and every
        signal that would end the program removes it."""
        env = dict(no_display_env(), LD_PRELOAD=build_shim(self.work, 'no_unnamed_files', NO_UNNAMED_FILES_C))
        target = os.path.join(self.folder, 'x.png')
        with open(target, 'wb') as old:
            old.write(b'the file before')
        os.chmod(target, 0o640)
        self.assert_written(export('--png', target, '--size', '64x48', env=env))
        self.assertEqual(read_png(target), self.reference('64x48'))
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)
        self.assertEqual(os.listdir(self.folder), ['x.png'])
        self.assert_deaths_leave_the_folder(ENDING_SIGNALS, env, named=True)


class CommandLineTest(ExportTestCase):
    def test_bad_command_lines_write_nothing(self):
        cases = [([f'--size={size}', '--png', 'x.png'], f"tavrel: invalid size '{size}': give WIDTHxHEIGHT, "
                  'each from 1 to 65535\n') for size in BAD_SIZES]
        cases += [
            (['--size', '5x5'], "tavrel: option '--size' needs '--png'\n"),
            (['--png', 'x.png', '--size', '5x5', '--display', '1'],
             "tavrel: options '--size' and '--display' exclude each other: the image has one size\n"),
            (['--png'], "tavrel: option '--png' requires an argument\n"),
            (['--png='], "tavrel: option '--png' requires a file name\n"),
            (['--png', 'x.png', '--size', '5x5', 'y.png'], "tavrel: unexpected argument 'y.png'\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = export(*args, cwd=self.folder)
                self.assertEqual((result.returncode, result.stderr.decode(), result.stdout), (2, message, b''))
                self.assertEqual(os.listdir(self.folder), [])

    def test_a_terminal_is_refused(self):
        main, terminal = pty.openpty()
        try:
            for args in (['--png', '-'], ['--png', os.ttyname(terminal)]):
                with self.subTest(args=args):
                    result = export(*args, '--size', '64x48', stdout=terminal)
                    self.assertEqual((result.returncode, result.stderr.decode()), (2, TERMINAL))
                    os.set_blocking(main, False)
                    with contextlib.suppress(BlockingIOError):
                        self.fail(f'written to the terminal: {os.read(main, 100)!r}')
        finally:
            os.close(main)
            os.close(terminal)


class FailureTest(ExportTestCase):
    """Each failure: exit 1, one line naming the path and the system's reason, and the folder
    exactly as it was: no new file, no temporary file, an existing file byte for byte the same."""

    def assert_fails_leaving_folder(self, args, message, **run):
        before = folder_state(self.folder)
        result = export(*args, **run)
        self.assertEqual((result.returncode, result.stderr.decode()), (1, message))
        self.assertEqual(folder_state(self.folder), before)

    def existing(self, *parts):
        path = os.path.join(self.folder, *parts)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as old:
            old.write(b'the file before')
        return path

    def test_paths_that_cannot_be_written(self):
        d = self.folder
        os.mkdir(os.path.join(d, 'sub'))
        self.existing('plain')
        self.existing('sub', 'x.png')
        os.symlink('loop', os.path.join(d, 'loop'))
        cases = [
            (f'{d}/missing/x.png', 'No such file or directory'),
            (f'{d}/sub', 'Is a directory'),
            (f'{d}/new/', 'Is a directory'),  # a folder's name
            (f'{d}/plain/x.png', 'Not a directory'),
            (f'{d}/loop', 'Too many levels of symbolic links'),
        ]
        for path, reason in cases:
            with self.subTest(path):
                self.assert_fails_leaving_folder(['--png', path, '--size', '64x48'],
                                                 f"tavrel: cannot write '{path}': {reason}\n")

    def test_a_folder_without_permission(self):
        target = self.existing('locked', 'x.png')
        os.chmod(os.path.dirname(target), 0o555)
        # Root may write anywhere: the program runs as nobody, as a user without the permission would.
        self.assert_fails_leaving_folder(['--png', target, '--size', '64x48'],
                                         f"tavrel: cannot write '{target}': Permission denied\n",
                                         preexec_fn=as_nobody if os.geteuid() == 0 else default_signals)

    def test_a_file_the_user_may_not_write(self):
        """Left as it is, as cp leaves it, though the folder's rights would let it be replaced."""
        if os.geteuid() != 0:
            self.skipTest('NOT RUN: files of two owners need root')
        os.chmod(self.folder, 0o777)
        cases = [
            # the file's owner and mode
            (NOBODY, 0o444),  # the user's own, read-only
            (0, 0o644),  # another user's, in a folder open to all
        ]
        for uid, mode in cases:
            with self.subTest(owner=uid, mode=oct(mode)):
                target = self.existing('x.png')
                os.chown(target, uid, uid)
                os.chmod(target, mode)
                self.assert_fails_leaving_folder(['--png', target, '--size', '64x48'],
                                                 f"tavrel: cannot write '{target}': Permission denied\n",
                                                 preexec_fn=as_nobody)

    def test_a_full_disk(self):
        disk = os.path.join(self.folder, 'disk')
        os.mkdir(disk)
        if os.geteuid() != 0:
            self.skipTest('NOT RUN: a full disk needs a small tmpfs, which only root can mount here')
        mount = subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=64k,mode=0755', 'tavrel-full', disk],
                               stderr=subprocess.PIPE, text=True)
        if mount.returncode != 0:
            self.skipTest(f'NOT RUN: mounting a small tmpfs failed: {mount.stderr.strip()}')
        try:
            target = self.existing('disk', 'x.png')
            # 8K's image is some 230 KB, the disk 64 KiB: the writes fail half-way.
            self.assert_fails_leaving_folder(['--png', target, '--size', '7680x4320'],
                                             f"tavrel: cannot write '{target}': No space left on device\n")
        finally:
            subprocess.run(['umount', disk], check=True)

    def test_a_file_size_limit(self):
        """A limit on the file's size (ulimit -f) fails the write as a full disk does, both where the
        new file has no name and where a named one stands in."""
        target = self.existing('x.png')
        shim = build_shim(self.work, 'no_unnamed_files', NO_UNNAMED_FILES_C)
        limited = lambda: (no_core_dump(), resource.setrlimit(resource.RLIMIT_FSIZE, (102400, 102400)))  # noqa: E731
        for name, env in (('unnamed', None), ('named', dict(no_display_env(), LD_PRELOAD=shim))):
            with self.subTest(name):
                self.assert_fails_leaving_folder(['--png', target, '--size', '20000x20000'],
                                                 f"tavrel: cannot write '{target}': File too large\n", env=env,
                                                 preexec_fn=limited)

    def test_a_full_standard_output(self):
        with open('/dev/full', 'wb') as full:
            self.assert_fails_leaving_folder(['--png', '-', '--size', '1920x1080'],
                                             'tavrel: cannot write standard output: No space left on device\n',
                                             stdout=full)

    def test_no_display_to_take_the_size_from(self):
        """The line says what the user can do instead: give the size."""
        give_size = "; give the image's size with --size WIDTHxHEIGHT\n"
        cases = [
            # the display named, what opening it says
            ({}, NO_CONSOLE.rstrip('\n')),  # none, and no graphics card for the console
            ({'DISPLAY': ':4242'}, 'tavrel: cannot open a display: x11 not available'),  # a server that is not there
        ]
        for named, failure in cases:
            with self.subTest(named):
                self.assert_fails_leaving_folder(['--png', os.path.join(self.folder, 'x.png')], failure + give_size,
                                                 env=dict(no_display_env(), **named))


class SameAsTheWindowTest(LinuxPatternTestCase):
    """The image equals a screenshot of the running program at the same size, texts included,
    and without --size it takes the display's size."""

    def test_image_equals_the_screen(self):
        width, height = 1021, 767
        folder = self.scratch.name
        with XSession(width, height, window_manager=False) as session:
            self.session = session
            with self.running_pattern() as program:
                shot = self.screenshot('screen')
                self.assert_closes(program, session.key, 'space')
            sized, displayed = os.path.join(folder, 'sized.png'), os.path.join(folder, 'displayed.png')
            self.assertEqual(export('--png', sized, '--size', f'{width}x{height}').returncode, 0)
            self.assertEqual(export('--png', displayed, env=session.env).returncode, 0)
            self.assertEqual(read_png(displayed), read_png(sized), "the display's size gave another image")
            image = read_ppm(png_file.to_ppm(sized, sized + '.ppm'))
            if image != read_ppm(shot):
                self.fail(f'the image is not the screen\nkept: {keep(sized + ".ppm", "png-vs-screen-image.ppm")}, '
                          f'{keep(shot, "png-vs-screen-screen.ppm")}')

            result = export('--png', os.path.join(folder, 'two.png'), '--display', '2', env=session.env)
            self.assertEqual((result.returncode, result.stderr.decode()),
                             (2, 'tavrel: no display 2: there is 1 display\n'))
            self.assertFalse(os.path.exists(os.path.join(folder, 'two.png')))


if __name__ == '__main__':
    unittest.main()
