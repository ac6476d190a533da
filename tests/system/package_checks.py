"""What every Debian package of the Linux program must be as Debian sees it, whatever its
architecture: its fields and files, the machine of the program inside, the program's version, apt,
and the same bytes when built again from the source package by itself."""
import glob
import os
import subprocess
import tempfile

from linux_builds import HOST, elf_machine
from release import ARCHITECTURE, DEBIAN_VERSION, DSC, PACKAGE_DIR, VERSION, package

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
PROGRAM = 'usr/bin/tavrel'
APP_ID = 'invalid.tavrel.pattern'  # software centres' id of the program, its menu entry's name
DESKTOP_ENTRY = f'usr/share/applications/{APP_ID}.desktop'
METAINFO = f'usr/share/metainfo/{APP_ID}.metainfo.xml'
COPYRIGHT = 'usr/share/doc/tavrel/copyright'
CHANGELOG = 'usr/share/doc/tavrel/changelog.gz'  # the project's
DEBIAN_CHANGELOG = 'usr/share/doc/tavrel/changelog.Debian.gz'  # the package's
MODULES_LOAD = 'usr/lib/modules-load.d/tavrel.conf'  # i2c-dev, for --auto-adjust
FILES = {PROGRAM, DESKTOP_ENTRY, METAINFO, COPYRIGHT, CHANGELOG, DEBIAN_CHANGELOG, MODULES_LOAD,
         'usr/share/man/man1/tavrel.1.gz'} | {f'usr/share/icons/hicolor/{n}x{n}/apps/tavrel.png' for n in ICON_SIZES}
# The packages of the libraries the program links, and of the font its texts are made for.
DEPENDS = {'libsdl2-2.0-0', 'libdrm2', 'libfreetype6', 'libfontconfig1', 'libpng16-16', 'zlib1g',
           'libxrandr2', 'libwayland-client0', 'fonts-liberation'}


def run(command, timeout=300, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=timeout,
                          **kwargs)


def control_fields(package):
    """The control file's fields; a field's continuation lines keep their leading space."""
    fields, name = {}, None
    for line in run(['dpkg-deb', '--field', package], check=True).stdout.splitlines():
        if line.startswith(' '):
            fields[name] += '\n' + line
        elif line:
            name, value = line.split(':', 1)
            fields[name] = value.strip()
    return fields


def unpacked_files(root):
    return {os.path.relpath(os.path.join(folder, name), root) for folder, _, names in os.walk(root) for name in names}


def build_from_source_package(architecture, folder):
    """Builds the binary packages of the architecture from the .dsc alone in the folder, as a
    builder does: dpkg-source -x, then dpkg-buildpackage, cross-building another architecture with
    the cross profile. Under nocheck: `make package` ran the unit tests in its own build, and they
    change no byte of the packages. Returns the finished dpkg-buildpackage."""
    tree = os.path.join(folder, 'source')
    result = run(['dpkg-source', '-x', DSC, tree])
    if result.returncode != 0:
        return result
    command = ['dpkg-buildpackage', '--no-sign', '-b', f'-j{os.cpu_count()}']
    env = {name: value for name, value in os.environ.items() if name != 'SOURCE_DATE_EPOCH'}  # as dpkg sets it
    env['DEB_BUILD_OPTIONS'] = 'nocheck'
    if architecture != ARCHITECTURE:
        command += ['--host-arch', architecture, '--build-profiles=cross,nocheck']
    else:
        command += ['--build-profiles=nocheck']
    return run(command, cwd=tree, env=env, timeout=1500)


class PackageChecks:
    """What every package must be, whatever its architecture: build is the linux_builds.Build it
    packages."""

    build = HOST

    @classmethod
    def setUpClass(cls):
        cls.package = package(cls.build.architecture)
        if not os.path.exists(cls.package):
            raise AssertionError(f'no {cls.package}: `make package` builds it')
        cls.scratch = tempfile.TemporaryDirectory(prefix=f'tavrel-package-{cls.build.architecture}-')
        cls.root = os.path.join(cls.scratch.name, 'root')
        subprocess.run(['dpkg-deb', '--extract', cls.package, cls.root], check=True)
        cls.program = os.path.join(cls.root, PROGRAM)
        cls.fields = control_fields(cls.package)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def path(self, name):
        return os.path.join(self.root, name)

    def test_fields(self):
        self.assertEqual((self.fields['Package'], self.fields['Version'], self.fields['Architecture']),
                         ('tavrel', DEBIAN_VERSION, self.build.architecture))
        self.assertEqual(DEBIAN_VERSION.rpartition('-')[0], VERSION, "debian/changelog's upstream version")
        for name in ('Maintainer', 'Section', 'Priority'):
            self.assertTrue(self.fields.get(name), f'no {name}')
        # No one's real address until the project has a public one: a domain reserved never to exist.
        self.assertRegex(self.fields['Maintainer'], r'<[^@<>]+@[^@<>]+\.invalid>$')
        synopsis, _, extended = self.fields['Description'].partition('\n')
        self.assertTrue(synopsis and extended.strip(), 'no synopsis or no extended description')
        depends = {choice.split()[0] for relation in self.fields['Depends'].split(',')
                   for choice in relation.split('|')}
        self.assertLessEqual(DEPENDS, depends)
        self.assertEqual(self.fields.get('Recommends'), 'ddcutil', 'what --auto-adjust speaks DDC/CI through')

    def test_i2c_dev_is_loaded_at_boot(self):
        with open(self.path(MODULES_LOAD)) as listing:
            modules = [line.strip() for line in listing if line.strip() and not line.startswith('#')]
        self.assertEqual(modules, ['i2c-dev'])

    def test_files(self):
        self.assertEqual(unpacked_files(self.root), FILES)

    def test_program_is_for_the_architecture(self):
        machine, flags = elf_machine(self.program)
        self.assertEqual((machine, flags & self.build.flags), (self.build.machine, self.build.flags),
                         f'the program is not for {self.build.architecture}')

    def test_unpacked_program_runs(self):
        result = run(self.build.command(self.program) + ['--version'])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, f'Tavrel Pattern {VERSION}\n', ''))

    def test_apt_can_install_it(self):
        # Every dependency exists here, of the package's architecture, in a version that satisfies it.
        result = run(['apt-get', 'install', '--simulate', '--reinstall', '--no-install-recommends',
                      os.path.abspath(self.package)])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertRegex(result.stdout, rf'(?m)^Inst tavrel(:{self.build.architecture})? ')

    def test_same_bytes_when_built_again_from_the_source_package(self):
        # The package and its debug symbols' (tavrel-dbgsym).
        built = sorted(glob.glob(os.path.join(PACKAGE_DIR, f'*_{DEBIAN_VERSION}_{self.build.architecture}.deb')))
        self.assertIn(self.package, built)
        with tempfile.TemporaryDirectory(prefix='tavrel-package-again-') as scratch:
            result = build_from_source_package(self.build.architecture, scratch)
            self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr[-3000:])
            again = sorted(glob.glob(os.path.join(scratch, '*.deb')))
            self.assertEqual([os.path.basename(path) for path in again], [os.path.basename(path) for path in built])
            for ours, theirs in zip(built, again):
                with open(ours, 'rb') as f, open(theirs, 'rb') as g:
                    self.assertTrue(f.read() == g.read(), f'{os.path.basename(ours)} built again differs '
                                    '(made before the last commit? `make package` makes it anew)')
