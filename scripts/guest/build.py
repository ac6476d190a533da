"""Builds an emulated Debian guest from its recipe, a folder here named after it:

    i386/    runs the 32-bit Windows program under Wine where this kernel runs no 32-bit code
    amd64/   runs the Linux program on the console (KMS/DRM), with no X or Wayland

debootstrap unpacks a bookworm of the guest's architecture with the packages listed in its
`packages` on the host; the kernel and busybox are taken out of their downloaded packages to make
an initramfs (and the kernel modules the recipe's `modules` lists go into the guest); where the recipe has an `archive` list, those packages and what they need are
downloaded (not installed) into a local apt archive in the guest, from which apt installs a
package under test with no network; the tree becomes an ext4 disk image; then the guest boots
once under QEMU to finish its own installation (`init`, build mode), which the host need not
be able to run. Minutes to half an hour, once: the result is cached until a file of the recipe
changes (its folder, this file, init or initramfs-init).
"""
import glob
import hashlib
import os
import shutil
import subprocess
import tempfile
import time

RECIPES = os.path.dirname(os.path.abspath(__file__))
SHARED_FILES = ('build.py', 'init', 'initramfs-init')
SUITE = 'bookworm'
# Each guest's Debian architecture and the flavour of its kernel package (linux-image-FLAVOUR).
GUESTS = {'i386': ('i386', '686-pae'), 'amd64': ('amd64', 'amd64')}
# Where the guest's local archive lies (init points apt at it).
ARCHIVE = 'var/local/tavrel-archive'
DISK_SIZE = '8G'
BUILD_TIMEOUT = 3600
# Debian builds these as modules; the initramfs loads them, and what they need, in this order.
INITRAMFS_MODULES = ['virtio_pci', 'virtio_blk', 'crc32c_generic', 'ext4', '9pnet_virtio', '9p']


def recipe_files(guest):
    """The files a guest is built from: its own folder's and the shared ones."""
    folder = os.path.join(RECIPES, guest)
    return [os.path.join(folder, name) for name in sorted(os.listdir(folder))] + [
        os.path.join(RECIPES, name) for name in SHARED_FILES]


def recipe_hash(guest):
    """Of the guest's recipe files, names and contents: a change to any of them rebuilds it."""
    digest = hashlib.sha256()
    for path in recipe_files(guest):
        digest.update(os.path.relpath(path, RECIPES).encode() + b'\0')
        with open(path, 'rb') as recipe_file:
            digest.update(recipe_file.read() + b'\0')
    return digest.hexdigest()[:16]


def recipe_list(guest, name):
    """The words of one of the guest's lists (packages, archive, modules) less its comments; none
    where the recipe has no such list."""
    path = os.path.join(RECIPES, guest, name)
    if not os.path.exists(path):
        return []
    with open(path) as listing:
        return [word for line in listing for word in line.split('#', 1)[0].split()]


def debian_mirror():
    """The Debian archive this host's apt uses for the suite."""
    out = subprocess.run(['apt-get', 'indextargets', '--format', '$(REPO_URI) $(RELEASE)'],
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    for line in out.splitlines():
        uri, _, release = line.partition(' ')
        if release == SUITE:
            return uri
    raise RuntimeError(f'apt on this host has no {SUITE} archive to take the guest from')


def run(command, **kwargs):
    subprocess.run(command, check=True, **kwargs)


def debootstrap(guest, tree, log):
    """Downloads and unpacks the guest's packages (the --foreign first stage: no guest code runs)."""
    arch, _ = GUESTS[guest]
    run(['debootstrap', '--foreign', f'--arch={arch}', '--variant=minbase',
         f'--include={",".join(recipe_list(guest, "packages"))}', SUITE, tree, debian_mirror()],
        stdout=log, stderr=subprocess.STDOUT)
    # The guest boots its kernel from outside: the second stage installs none, and so makes no
    # initramfs under emulation either. The package stays downloaded for make_initramfs.
    base = os.path.join(tree, 'debootstrap', 'base')
    with open(base) as listed:
        kept = [name for name in listed.read().split() if not name.startswith('linux-image-')]
    with open(base, 'w') as listed:
        listed.write(' '.join(kept) + '\n')
    # debootstrap may leave /proc a link to the host's /proc; the guest mounts its own there.
    proc = os.path.join(tree, 'proc')
    if os.path.islink(proc):
        os.remove(proc)
        os.mkdir(proc)
    init = os.path.join(tree, 'sbin', 'tavrel-init')
    shutil.copyfile(os.path.join(RECIPES, 'init'), init)
    os.chmod(init, 0o755)


def downloaded(tree, pattern):
    return glob.glob(os.path.join(tree, 'var', 'cache', 'apt', 'archives', pattern))


def make_archive(guest, tree, work, log):
    """The local archive of the packages in the guest's `archive` list and all they need that the
    guest does not already have, with its index: downloaded by a second debootstrap of the same
    suite, so that their versions are those the guest's own packages were taken from."""
    wanted = recipe_list(guest, 'archive')
    if not wanted:
        return
    arch, _ = GUESTS[guest]
    scratch = os.path.join(work, 'archive-download')
    run(['debootstrap', '--download-only', f'--arch={arch}', '--variant=minbase', f'--include={",".join(wanted)}',
         SUITE, scratch, debian_mirror()], stdout=log, stderr=subprocess.STDOUT)
    have = {os.path.basename(path) for path in downloaded(tree, '*.deb')}
    archive = os.path.join(tree, ARCHIVE)
    os.makedirs(archive)
    for path in downloaded(scratch, '*.deb'):
        if os.path.basename(path) not in have:
            shutil.copyfile(path, os.path.join(archive, os.path.basename(path)))
    with open(os.path.join(archive, 'Packages'), 'wb') as index:
        run(['dpkg-scanpackages', '--multiversion', '.'], cwd=archive, stdout=index, stderr=log)


def unpack_package(guest, tree, name, into):
    """Unpacks a package that debootstrap downloaded into the tree, the exact version it chose."""
    debs = downloaded(tree, f'{name}_*_{GUESTS[guest][0]}.deb')
    if len(debs) != 1:
        raise RuntimeError(f'expected one downloaded {name} package, found {debs}')
    run(['dpkg-deb', '-x', debs[0], into])


def kernel_package(guest, tree):
    """The versioned kernel package that linux-image-FLAVOUR brought in."""
    arch, flavour = GUESTS[guest]
    debs = downloaded(tree, f'linux-image-[0-9]*-{flavour}_*_{arch}.deb')
    if len(debs) != 1:
        raise RuntimeError(f'expected one downloaded kernel package, found {debs}')
    return os.path.basename(debs[0]).split('_', 1)[0]


def module_order(modules_dir, wanted):
    """The .ko paths (relative to modules_dir) to load for the wanted modules, each after the
    modules it needs; modules built into the kernel are left out."""
    def name_of(path):
        return os.path.basename(path).split('.ko', 1)[0].replace('-', '_')

    with open(os.path.join(modules_dir, 'modules.dep')) as dep:
        needs = {}
        for line in dep:
            path, _, rest = line.partition(':')
            needs[name_of(path)] = (path, [name_of(p) for p in rest.split()])
    with open(os.path.join(modules_dir, 'modules.builtin')) as builtin:
        built_in = {name_of(line.strip()) for line in builtin}
    order = []

    def add(name):
        name = name.replace('-', '_')
        if name in built_in or any(name_of(p) == name for p in order):
            return
        if name not in needs:
            raise RuntimeError(f'the guest kernel has no module {name}')
        path, first = needs[name]
        for other in reversed(first):  # modules.dep lists the deepest last
            add(other)
        order.append(path)

    for module in wanted:
        add(module)
    return order


def make_initramfs(guest, tree, work, out):
    """busybox, the modules the disk and the shared folder need, and initramfs-init; returns
    the kernel image's path."""
    staging = os.path.join(work, 'packages')
    unpack_package(guest, tree, 'busybox-static', staging)
    unpack_package(guest, tree, kernel_package(guest, tree), staging)
    kernel = glob.glob(os.path.join(staging, 'boot', 'vmlinuz-*'))[0]
    modules_dir = glob.glob(os.path.join(staging, 'lib', 'modules', '*'))[0]
    # The package leaves modules.dep to its install; the host's depmod reads any architecture's.
    run(['depmod', '-b', staging, os.path.basename(modules_dir)])

    root = os.path.join(work, 'initramfs')
    for folder in ('bin', 'dev', 'proc', 'sys', 'root', 'modules'):
        os.makedirs(os.path.join(root, folder))
    shutil.copyfile(os.path.join(staging, 'bin', 'busybox'), os.path.join(root, 'bin', 'busybox'))
    os.chmod(os.path.join(root, 'bin', 'busybox'), 0o755)
    shutil.copyfile(os.path.join(RECIPES, 'initramfs-init'), os.path.join(root, 'init'))
    os.chmod(os.path.join(root, 'init'), 0o755)
    names = []
    for path in module_order(modules_dir, INITRAMFS_MODULES):
        name = os.path.basename(path)
        shutil.copyfile(os.path.join(modules_dir, path), os.path.join(root, 'modules', name))
        if name.endswith('.xz'):  # busybox's insmod takes them plain
            run(['xz', '-d', os.path.join(root, 'modules', name)])
            name = name[:-3]
        names.append(name)
    with open(os.path.join(root, 'modules', 'order'), 'w') as order:
        order.write(''.join(name + '\n' for name in names))
    install_modules(guest, tree, modules_dir)

    files = subprocess.run(['find', '.', '-print0'], cwd=root, stdout=subprocess.PIPE, check=True).stdout
    with open(out, 'wb') as image:
        archive = subprocess.run(['cpio', '--quiet', '--null', '-o', '-H', 'newc', '-R', '0:0'], cwd=root,
                                 input=files, stdout=subprocess.PIPE, check=True).stdout
        image.write(archive)
    return kernel


def install_modules(guest, tree, modules_dir):
    """The modules of the guest's `modules` list, and those they need, installed in the guest for
    modprobe, which its init loads them with (Debian builds the display drivers and evdev as
    modules; the guest has no kernel package)."""
    wanted = recipe_list(guest, 'modules')
    if not wanted:
        return
    version = os.path.basename(modules_dir)
    into = os.path.join(tree, 'lib', 'modules', version)
    indexes = [name for name in ('modules.order', 'modules.builtin', 'modules.builtin.modinfo')
               if os.path.exists(os.path.join(modules_dir, name))]
    for path in module_order(modules_dir, wanted) + indexes:
        os.makedirs(os.path.dirname(os.path.join(into, path)), exist_ok=True)
        shutil.copyfile(os.path.join(modules_dir, path), os.path.join(into, path))
    run(['depmod', '-b', tree, version])
    with open(os.path.join(tree, 'etc', 'tavrel-guest-modules'), 'w') as listing:
        listing.write(' '.join(wanted) + '\n')


def make_disk(tree, out, log):
    """An ext4 image of the tree, without the kernel packages, which only the host needed."""
    for deb in downloaded(tree, 'linux-image-*.deb'):
        os.remove(deb)
    run(['mkfs.ext4', '-q', '-F', '-L', 'tavrel-guest', '-d', tree, out, DISK_SIZE], stdout=log,
        stderr=subprocess.STDOUT)


def finish_in_guest(qemu_command, log_path):
    """Boots the guest in build mode and waits for it to power off; True when it built."""
    with open(log_path, 'wb') as log:
        process = subprocess.Popen(qemu_command, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        try:
            process.wait(BUILD_TIMEOUT)
        except subprocess.TimeoutExpired:
            process.terminate()
            process.wait()
            return False
    with open(log_path, 'rb') as log:
        return b'tavrel-guest: built' in log.read()


def build(guest, into, boot_command, say=print):
    """Builds the guest (a key of GUESTS) into the folder into (vmlinuz, initrd.img, root.img,
    build.log). boot_command(kernel, initrd, disk, append) gives the QEMU command line that boots it."""
    os.makedirs(into)
    work = tempfile.mkdtemp(prefix='work-', dir=into)
    tree = os.path.join(work, 'tree')
    log_path = os.path.join(into, 'build.log')
    started = time.monotonic()
    try:
        with open(log_path, 'wb') as log:
            say(f'  debootstrap: downloading and unpacking the {GUESTS[guest][0]} packages ...')
            debootstrap(guest, tree, log)
            make_archive(guest, tree, work, log)
            say(f'  ... {time.monotonic() - started:.0f} s; the kernel, initramfs and disk image ...')
            kernel = make_initramfs(guest, tree, work, os.path.join(into, 'initrd.img'))
            shutil.copyfile(kernel, os.path.join(into, 'vmlinuz'))
            make_disk(tree, os.path.join(into, 'root.img'), log)
        shutil.rmtree(work)
        say(f'  ... {time.monotonic() - started:.0f} s; the guest finishes its installation under QEMU ...')
        command = boot_command(os.path.join(into, 'vmlinuz'), os.path.join(into, 'initrd.img'),
                               os.path.join(into, 'root.img'), 'tavrel.mode=build')
        if not finish_in_guest(command, os.path.join(into, 'guest-build.log')):
            raise RuntimeError(f'the guest did not finish its installation: see {into}/guest-build.log')
        say(f'  ... built in {time.monotonic() - started:.0f} s')
    finally:
        shutil.rmtree(work, ignore_errors=True)
