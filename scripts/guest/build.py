"""Builds an emulated Debian guest from its recipe, a folder here named after it:

    wine32/   runs the 32-bit Windows program under Debian's 32-bit Wine (wine32:i386, through
              multiarch) where this kernel runs no 32-bit programs: the guest's amd64 kernel does
    console/  runs the Linux program on the console (KMS/DRM), with no X or Wayland

Both are amd64 bookworm, which the host runs itself, so that no installation step is emulated:
mmdebstrap installs the packages of the recipe's `packages` list in a chroot on the host, in a
mount namespace of its own so that no mount outlives the build, apt downloading them in parallel
into a folder of packages that the builds share. The kernel is taken out of its downloaded
package to make an initramfs with the guest's busybox (and the kernel modules the recipe's
`modules` lists go into the guest); where the recipe has an `archive` list, those packages and
what they need are downloaded (not installed) into a local apt archive in the guest, from which
apt installs a package under test with no network; the recipe's `setup` runs in the chroot; the
tree becomes an ext4 disk image; and where the recipe has a `setup-in-guest`, the guest boots once
under QEMU to run it (what only the guest's kernel can run: 32-bit Wine). Minutes, once: the
result is cached until a file of the recipe changes (its folder, this file, init or
initramfs-init).
"""
import fcntl
import glob
import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import time

RECIPES = os.path.dirname(os.path.abspath(__file__))
SHARED_FILES = ('build.py', 'init', 'initramfs-init')
SUITE = 'bookworm'
# The guests' architecture and kernel flavour (linux-image-FLAVOUR): the host's own, whose
# programs the build runs in the guest's tree.
ARCH = 'amd64'
FLAVOUR = 'amd64'
# Where the guest's local archive lies (the console's setup points apt at it).
ARCHIVE = 'var/local/tavrel-archive'
DISK_SIZE = '8G'
BUILD_TIMEOUT = 3600
# Debian builds these as modules; the initramfs loads them, and what they need, in this order.
INITRAMFS_MODULES = ['virtio_pci', 'virtio_blk', 'crc32c_generic', 'ext4', '9pnet_virtio', '9p']
# The environment of the programs run in the guest's tree: none of the host's own settings.
CHROOT_ENV = {'PATH': '/usr/sbin:/usr/bin:/sbin:/bin', 'HOME': '/root', 'LANG': 'C.UTF-8',
              'DEBIAN_FRONTEND': 'noninteractive'}


def names():
    """The guests there are recipes of."""
    return [name for name in os.listdir(RECIPES) if os.path.isfile(os.path.join(RECIPES, name, 'packages'))]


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


def check_host():
    out = subprocess.run(['dpkg', '--print-architecture'], stdout=subprocess.PIPE, text=True, check=True).stdout
    if out.strip() != ARCH:
        raise RuntimeError(f'the guests are installed by running their {ARCH} programs on the host, which is '
                           f'{out.strip()}')


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def copy_program(source, target):
    shutil.copyfile(source, target)
    os.chmod(target, 0o755)


def in_tree(tree, command, log, downloads=None):
    """Runs a command in the guest's tree as its root, in a mount namespace of its own: /proc and
    a /dev/pts of its own mounted, and the host's folder downloads, where given, as apt's cache of
    packages. The mounts end with the command. Returns its standard output."""
    script = ('mount -t proc proc "$0/proc" && mkdir -p "$0/dev/pts" && '
              'mount -t devpts -o newinstance,ptmxmode=0666 devpts "$0/dev/pts" && '
              '{ [ ! -e "$0/dev/ptmx" ] || mount --bind "$0/dev/pts/ptmx" "$0/dev/ptmx"; } && '
              '{ [ -z "$1" ] || mount --bind "$1" "$0/var/cache/apt/archives"; } && '
              'shift && exec chroot "$0" "$@"')
    return run(['unshare', '--mount', '--fork', 'sh', '-c', script, tree, downloads or '', *command],
               stdout=subprocess.PIPE, stderr=log, env=CHROOT_ENV, text=True).stdout


def install(guest, tree, downloads, log):
    """mmdebstrap installs the guest's packages in the tree, those of other architectures
    (name:ARCH) through multiarch, running their scripts on the host (chroot), with apt's cache
    of packages the folder downloads. Leaves apt's index for the steps that follow."""
    packages = recipe_list(guest, 'packages')
    architectures = [ARCH] + sorted({name.split(':', 1)[1] for name in packages if ':' in name})
    cache = 'var/cache/apt/archives'
    run(['unshare', '--mount', '--fork', 'mmdebstrap', '--mode=root', '--format=directory', '--variant=minbase',
         f'--architectures={",".join(architectures)}', f'--include={",".join(packages)}',
         # dpkg need not sync every file, here or in the guest, whose disk is thrown away after each boot.
         '--dpkgopt=force-unsafe-io',
         f'--setup-hook=mkdir -p "$1/{cache}" && mount --bind "{downloads}" "$1/{cache}"',
         f'--customize-hook=umount "$1/{cache}"',
         # The downloads stay in the shared folder; apt's index stays for kernel_package and make_archive.
         '--skip=essential/unlink,cleanup/apt/lists',
         SUITE, tree, debian_mirror()], stdout=log, stderr=subprocess.STDOUT, env=CHROOT_ENV)


def kernel_package(tree, downloads, log):
    """The path of the kernel package, linux-image-FLAVOUR's version of it, downloaded into the
    folder downloads (not installed: the guest boots its kernel from outside)."""
    wanted = ['--no-install-recommends', f'linux-image-{FLAVOUR}']
    in_tree(tree, ['apt-get', 'install', '-y', '-q', '--download-only', *wanted], log, downloads)
    # apt's plan names the version: "Inst linux-image-6.1.0-50-amd64 (6.1.176-1 Debian:12.13/stable [amd64])".
    plan = in_tree(tree, ['apt-get', 'install', '-s', *wanted], log)
    chosen = re.findall(rf'^Inst (linux-image-[0-9]\S*-{FLAVOUR}) \((\S+) ', plan, re.MULTILINE)
    if len(chosen) != 1:
        raise RuntimeError(f'expected apt to choose one kernel package, found {chosen}:\n{plan}')
    name, version = chosen[0]
    return os.path.join(downloads, f'{name}_{version.replace(":", "%3a")}_{ARCH}.deb')


def make_archive(guest, tree, log):
    """The local archive of the packages in the guest's `archive` list and all they need that the
    guest does not already have, with its index: downloaded by the guest's own apt, so that their
    versions are those the guest's own packages were taken from."""
    wanted = recipe_list(guest, 'archive')
    if not wanted:
        return
    # One the guest had installed would be in no archive: a package under test could then depend
    # on it without saying so.
    installed = in_tree(tree, ['dpkg-query', '-W', '-f', '${Package} ${db:Status-Status}\n'], log).split('\n')
    had = sorted({line.split()[0] for line in installed if line.endswith(' installed')} & set(wanted))
    if had:
        raise RuntimeError(f'the guest itself has {", ".join(had)}, which its archive must bring')
    archive = os.path.join(tree, ARCHIVE)
    os.makedirs(os.path.join(archive, 'partial'))
    in_tree(tree, ['apt-get', 'install', '-y', '-q', '--download-only', '--no-install-recommends',
                   '-o', f'Dir::Cache::Archives=/{ARCHIVE}/', *wanted], log)
    shutil.rmtree(os.path.join(archive, 'partial'))
    os.remove(os.path.join(archive, 'lock'))
    with open(os.path.join(archive, 'Packages'), 'wb') as index:
        run(['dpkg-scanpackages', '--multiversion', '.'], cwd=archive, stdout=index, stderr=log)


def prune_downloads(downloads):
    """Keeps the latest downloaded version of each package alone, so that the folder does not grow
    with Debian's updates."""
    latest = {}
    for path in sorted(glob.glob(os.path.join(downloads, '*.deb')), key=os.path.getmtime):
        name, _, rest = os.path.basename(path).partition('_')
        key = (name, rest.rsplit('_', 1)[-1])
        if key in latest:
            os.remove(latest[key])
        latest[key] = path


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


def make_initramfs(guest, tree, kernel_deb, work, out):
    """The guest's busybox, the modules the disk and the shared folder need, and initramfs-init;
    returns the kernel image's path."""
    staging = os.path.join(work, 'kernel')
    run(['dpkg-deb', '-x', kernel_deb, staging])
    kernel = glob.glob(os.path.join(staging, 'boot', 'vmlinuz-*'))[0]
    modules_dir = glob.glob(os.path.join(staging, 'lib', 'modules', '*'))[0]
    # The package leaves modules.dep to its install.
    run(['depmod', '-b', staging, os.path.basename(modules_dir)])

    root = os.path.join(work, 'initramfs')
    for folder in ('bin', 'dev', 'proc', 'sys', 'root', 'modules'):
        os.makedirs(os.path.join(root, folder))
    copy_program(os.path.join(tree, 'bin', 'busybox'), os.path.join(root, 'bin', 'busybox'))
    copy_program(os.path.join(RECIPES, 'initramfs-init'), os.path.join(root, 'init'))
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


def finish(guest, tree, log):
    """apt's index gone, as mmdebstrap leaves a tree, and init in place; then the recipe's `setup`
    run in the tree and its `setup-in-guest` put where init runs it. True when the guest has such
    a setup."""
    for path in glob.glob(os.path.join(tree, 'var/lib/apt/lists/*')):
        if os.path.isfile(path):
            os.remove(path)
    copy_program(os.path.join(RECIPES, 'init'), os.path.join(tree, 'sbin', 'tavrel-init'))
    setup = os.path.join(RECIPES, guest, 'setup')
    if os.path.exists(setup):
        shutil.copyfile(setup, os.path.join(tree, 'tmp', 'setup'))
        in_tree(tree, ['sh', '-e', '/tmp/setup'], log)
        os.remove(os.path.join(tree, 'tmp', 'setup'))
    in_guest = os.path.join(RECIPES, guest, 'setup-in-guest')
    if os.path.exists(in_guest):
        copy_program(in_guest, os.path.join(tree, 'sbin', 'tavrel-setup'))
    return os.path.exists(in_guest)


def make_disk(tree, out, log):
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


def build(guest, into, downloads, boot_command, say=print):
    """Builds the guest (a recipe's name) into the folder into (vmlinuz, initrd.img, root.img,
    build.log), the downloaded packages kept in the folder downloads, which other builds may share.
    boot_command(kernel, initrd, disk, append) gives the QEMU command line that boots it."""
    check_host()
    os.makedirs(into)
    os.makedirs(os.path.join(downloads, 'partial'), exist_ok=True)  # apt's, where it is the cache
    work = tempfile.mkdtemp(prefix='work-', dir=into)
    tree = os.path.join(work, 'tree')
    log_path = os.path.join(into, 'build.log')
    started = time.monotonic()
    try:
        with open(log_path, 'wb') as log:
            with open(downloads + '.lock', 'w') as lock:
                fcntl.flock(lock, fcntl.LOCK_EX)  # one build downloads into the folder at a time
                say('  mmdebstrap: downloading the packages and installing them on the host, in a chroot ...')
                install(guest, tree, downloads, log)
                kernel_deb = kernel_package(tree, downloads, log)
                make_archive(guest, tree, log)
                prune_downloads(downloads)
                say(f'  ... {time.monotonic() - started:.0f} s; the kernel, initramfs and disk image ...')
                kernel = make_initramfs(guest, tree, kernel_deb, work, os.path.join(into, 'initrd.img'))
            shutil.copyfile(kernel, os.path.join(into, 'vmlinuz'))
            boots = finish(guest, tree, log)
            make_disk(tree, os.path.join(into, 'root.img'), log)
        shutil.rmtree(work)
        if boots:
            say(f'  ... {time.monotonic() - started:.0f} s; the guest finishes its setup under QEMU ...')
            command = boot_command(os.path.join(into, 'vmlinuz'), os.path.join(into, 'initrd.img'),
                                   os.path.join(into, 'root.img'), 'tavrel.mode=build')
            if not finish_in_guest(command, os.path.join(into, 'guest-build.log')):
                raise RuntimeError(f'the guest did not finish its setup: see {into}/guest-build.log')
        say(f'  ... built in {time.monotonic() - started:.0f} s')
    finally:
        shutil.rmtree(work, ignore_errors=True)
