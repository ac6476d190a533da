"""This machine's Debian package: the checks of every package, and its program, menu entry, icons,
manual page, changelogs, software-centre metadata and copyright file unpacked and used."""
import contextlib
import gzip
import os
import re
import subprocess
import tempfile
import unittest
from xml.etree import ElementTree

from debian.copyright import Copyright

import png_file
from common import SOURCE
from package_checks import (CHANGELOG, COPYRIGHT, DEBIAN_CHANGELOG, DESKTOP_ENTRY, ICON_SIZES, METAINFO, PackageChecks,
                            run)
from release import DEBIAN_VERSION, VERSION

MAN_SECTIONS = ('NAME', 'SYNOPSIS', 'DESCRIPTION', 'OPTIONS', 'EXIT STATUS', 'ENVIRONMENT', 'SEE ALSO')
METAINFO_SOURCE = 'package/tavrel.metainfo.xml.in'  # the one file under the metadata's licence


def words(text):
    return ' '.join(text.split())


class PackageTest(PackageChecks, unittest.TestCase):
    def test_icons_are_whole_and_the_size_their_folder_says(self):
        for n in ICON_SIZES:
            with self.subTest(size=n):
                self.assertEqual(png_file.size(self.path(f'usr/share/icons/hicolor/{n}x{n}/apps/tavrel.png')), (n, n))

    def test_unpacked_program_writes_a_png(self):
        with tempfile.TemporaryDirectory(prefix='tavrel-package-png-') as scratch:
            image = os.path.join(scratch, 'pattern.png')
            result = run([self.program, '--png', image, '--size', '64x48'])
            self.assertEqual(result.returncode, 0, f'tavrel --png {image} --size 64x48: {result.stderr.strip()}')
            self.assertEqual(png_file.size(image), (64, 48))

    def test_desktop_entry(self):
        entry = self.path(DESKTOP_ENTRY)
        result = run(['desktop-file-validate', entry])
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ''))
        with open(entry) as f:
            keys = dict(line.split('=', 1) for line in f.read().splitlines() if '=' in line)
        self.assertTrue(os.path.isfile(self.path(os.path.join('usr/bin', keys['Exec'].split()[0]))),
                        f'Exec={keys["Exec"]} names no program of the package')
        self.assertTrue(os.path.isfile(self.path(f'usr/share/icons/hicolor/48x48/apps/{keys["Icon"]}.png')),
                        f'Icon={keys["Icon"]} names no icon of the package')

    def test_manual_page(self):
        man = self.path('usr/share/man')
        page = os.path.join(man, 'man1', 'tavrel.1.gz')
        self.assertEqual(run(['man', '-M', man, '-w', 'tavrel']).stdout.strip(), page)
        shown = run(['man', '--warnings', '-l', page], env=dict(os.environ, MANWIDTH='80', LC_ALL='C.UTF-8'))
        self.assertEqual((shown.returncode, shown.stderr), (0, ''))
        for section in MAN_SECTIONS:
            self.assertIsNotNone(re.search(rf'(?m)^{section}$', shown.stdout), f'no {section} section')
        # Every option the program's help names, and the export's.
        options = set(re.findall(r'--[a-z]+', run([self.program, '--help']).stdout)) | {'--png', '--size'}
        for option in options:
            self.assertIsNotNone(re.search(rf'(?m)^ +{option}\b', shown.stdout), f'{option} is not described')

    def test_i2c_dev_is_loaded_on_installation(self):
        """The package's postinst, run as dpkg runs it, with modprobe and ischroot standing in: it
        loads i2c-dev on the system itself, not into another root or a chroot, and a kernel that
        will not load it fails no installation."""
        cases = [
            # arguments, DPKG_ROOT, whether ischroot finds a chroot, modprobe's exit; modprobe run
            (['configure'], '', False, 0, True),  # installed
            (['configure', '1.0.0-1'], '', False, 0, True),  # upgraded
            (['configure'], '', False, 1, True),  # the kernel will not: the installation goes on
            (['configure'], '', True, 0, False),  # in a chroot
            (['configure'], '/target', False, 0, False),  # into another root
            (['abort-upgrade', '2.0.0-1'], '', False, 0, False),
        ]
        with tempfile.TemporaryDirectory(prefix='tavrel-postinst-') as scratch:
            control = os.path.join(scratch, 'control')
            run(['dpkg-deb', '--control', self.package, control], check=True)
            self.assertTrue(os.path.exists(os.path.join(control, 'postinst')), 'the package has no postinst')
            stand_ins = os.path.join(scratch, 'bin')
            os.mkdir(stand_ins)
            called = os.path.join(scratch, 'modprobe-called')
            for name, text in (('ischroot', 'exit "$ISCHROOT_STATUS"'),
                               ('modprobe', f'echo "$@" >>{called}\n[ "$MODPROBE_STATUS" = 0 ] || '
                                            'echo "modprobe: ERROR: could not insert i2c_dev" >&2\n'
                                            'exit "$MODPROBE_STATUS"')):
                with open(os.path.join(stand_ins, name), 'w') as f:
                    f.write(f'#!/bin/sh\n{text}\n')
                os.chmod(os.path.join(stand_ins, name), 0o755)
            for arguments, root, chroot, modprobe, loaded in cases:
                with self.subTest(arguments=arguments, root=root, chroot=chroot, modprobe=modprobe):
                    with contextlib.suppress(FileNotFoundError):
                        os.remove(called)
                    env = {'PATH': f'{stand_ins}:/usr/sbin:/usr/bin:/sbin:/bin', 'DPKG_ROOT': root,
                           'ISCHROOT_STATUS': '0' if chroot else '1', 'MODPROBE_STATUS': str(modprobe)}
                    result = run([os.path.join(control, 'postinst'), *arguments], env=env)
                    self.assertEqual((result.returncode, result.stdout, result.stderr), (0, '', ''))
                    self.assertEqual(os.path.exists(called), loaded)
                    if loaded:
                        with open(called) as f:
                            self.assertEqual(f.read().split(), ['--quiet', 'i2c-dev'])

    def latest_release(self):
        """(version, date) of the latest release the project's changelog names."""
        with gzip.open(self.path(CHANGELOG), 'rt') as f:
            release = re.search(r'(?m)^(\S+) \((\d{4}-\d\d-\d\d)\)$', f.read())
        self.assertIsNotNone(release, 'the changelog names no release')
        return release.groups()

    def test_changelogs_are_of_this_version(self):
        self.assertEqual(self.latest_release()[0], VERSION)
        with gzip.open(self.path(DEBIAN_CHANGELOG), 'rt') as f:
            result = run(['dpkg-parsechangelog', '--file', '-', '--show-field', 'Version'], input=f.read())
        self.assertEqual((result.returncode, result.stdout.strip()), (0, DEBIAN_VERSION), result.stderr)

    def test_software_centre_metadata(self):
        # validate-tree also finds the menu entry that the metadata names as what it launches.
        result = run(['appstreamcli', 'validate-tree', '--pedantic', '--no-net', self.root])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r'(?m)^ *[EW]: ', 'errors or warnings')
        component = ElementTree.parse(self.path(METAINFO)).getroot()
        self.assertEqual([component.findtext('id') + suffix for suffix in ('.metainfo.xml', '.desktop')],
                         [os.path.basename(METAINFO), component.findtext('launchable')])
        self.assertEqual(component.findtext('launchable'), os.path.basename(DESKTOP_ENTRY))
        self.assertEqual((component.findtext('metadata_license'), component.findtext('project_license')),
                         ('CC0-1.0', 'MIT'))
        self.assertIsNotNone(component.find("content_rating[@type='oars-1.1']"), 'no content rating')
        self.assertIsNone(component.find('url'), 'a web address the project does not have')
        release = component.find('releases/release')
        self.assertEqual((release.get('version'), release.get('date')), self.latest_release(),
                         "the latest release is not the changelog's")

    def test_copyright_names_the_licence_of_every_file(self):
        with open(self.path(COPYRIGHT)) as f:
            copyright = Copyright(f, strict=True)  # Debian's machine-readable format, or it raises
        sources = subprocess.run(['git', '-C', SOURCE, 'ls-files'], stdout=subprocess.PIPE, text=True,
                                 check=True).stdout.split()
        metadata = ElementTree.parse(self.path(METAINFO)).getroot().findtext('metadata_license')
        for name in sources:
            paragraph = copyright.find_files_paragraph(name)
            self.assertEqual(paragraph and paragraph.license.synopsis,
                             metadata if name == METAINFO_SOURCE else 'Expat', f'the licence of {name}')
            self.assertIn('2026 The Tavrel Pattern developers', paragraph.copyright)
        texts = {paragraph.license.synopsis: paragraph.license.text for paragraph in copyright.all_license_paragraphs()}
        with open(os.path.join(SOURCE, 'LICENSE')) as f:
            licence = f.read()
        self.assertIn('Copyright (c) 2026 The Tavrel Pattern developers', licence)
        self.assertEqual(words(texts['Expat']), words(licence[licence.index('Permission is hereby granted'):]),
                         'the Expat text is not the LICENSE file\'s')


if __name__ == '__main__':
    unittest.main()
