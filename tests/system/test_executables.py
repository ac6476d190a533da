"""The built executables as Windows will load them: format, imports, and every resource."""
import os
import struct
import unittest
import xml.etree.ElementTree as ElementTree

import pefile

from common import PROGRAM_32, PROGRAM_64, SOURCE

RT_ICON, RT_BITMAP, RT_DIALOG, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 2, 5, 14, 16, 24
SYSTEM_DLLS = {'KERNEL32.DLL', 'USER32.DLL', 'GDI32.DLL', 'MSVCRT.DLL'}
# What --auto-adjust looks up at run time, as Windows before 98 and 2000 lacks it (dxva2.dll,
# before Vista, is no system DLL above).
LOOKED_UP = {'MonitorFromWindow', 'MonitorFromPoint', 'MonitorFromRect', 'GetMonitorInfoA', 'GetMonitorInfoW',
             'EnumDisplayMonitors'}

# The Windows versions that read dpiAwareness (and then ignore dpiAware), the values each knows,
# and the one it must take: the first value of the list that it knows.
DPI_AWARENESS_READERS = [
    ('Windows 10 1607', {'unaware', 'system', 'permonitor'}, 'permonitor'),
    ('Windows 10 1703 and later', {'unaware', 'system', 'permonitor', 'permonitorv2'}, 'permonitorv2'),
]

PROGRAMS = [
    # name, path, machine, optional header magic
    ('32-bit', PROGRAM_32, pefile.MACHINE_TYPE['IMAGE_FILE_MACHINE_I386'], 0x10B),
    ('x86-64', PROGRAM_64, pefile.MACHINE_TYPE['IMAGE_FILE_MACHINE_AMD64'], 0x20B),
]


def resources(pe):
    """{(type, id): bytes} of every resource, whatever its language."""
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for entry in kind.directory.entries:
            for language in entry.directory.entries:
                data = language.data.struct
                found[(kind.id, entry.id)] = pe.get_data(data.OffsetToData, data.Size)
    return found


def wide_string(data, at):
    """A NUL-terminated UTF-16 string at offset at; returns (text, offset after it)."""
    end = at
    while data[end:end + 2] != b'\0\0':
        end += 2
    return data[at:end].decode('utf-16-le'), end + 2


class ExecutableTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.loaded = {name: pefile.PE(path) for name, path, _, _ in PROGRAMS}

    def each(self):
        for name, path, machine, magic in PROGRAMS:
            with self.subTest(program=name):
                yield self.loaded[name], path, machine, magic

    def test_windows_gui_program_for_its_machine(self):
        for pe, _, machine, magic in self.each():
            self.assertEqual(pe.FILE_HEADER.Machine, machine)
            self.assertEqual(pe.OPTIONAL_HEADER.Magic, magic)
            self.assertEqual(pe.OPTIONAL_HEADER.Subsystem, pefile.SUBSYSTEM_TYPE['IMAGE_SUBSYSTEM_WINDOWS_GUI'])

    def test_imports_only_system_dlls(self):
        for pe, _, _, _ in self.each():
            dlls = {entry.dll.decode().upper() for entry in pe.DIRECTORY_ENTRY_IMPORT}
            self.assertLessEqual(dlls, SYSTEM_DLLS)
            self.assertLessEqual({'KERNEL32.DLL', 'USER32.DLL', 'GDI32.DLL'}, dlls)
            functions = {f.name.decode() for entry in pe.DIRECTORY_ENTRY_IMPORT for f in entry.imports if f.name}
            self.assertFalse(functions & LOOKED_UP)

    def test_stripped(self):
        for pe, _, _, _ in self.each():
            self.assertEqual(pe.FILE_HEADER.PointerToSymbolTable, 0)
            self.assertEqual(pe.FILE_HEADER.NumberOfSymbols, 0)
            sections = {s.Name.rstrip(b'\0').decode() for s in pe.sections}
            self.assertFalse({s for s in sections if s.startswith('.debug')})

    def test_pattern_dialog_template(self):
        for pe, _, _, _ in self.each():
            data = resources(pe)[(RT_DIALOG, 102)]
            style, ex_style, controls, x, y, cx, cy = struct.unpack_from('<IIHhhhh', data)
            self.assertEqual(style, 0x800000C0)  # WS_POPUP | DS_MODALFRAME | DS_SETFONT, hidden
            self.assertEqual(ex_style, 0)
            self.assertEqual(controls, 0)
            self.assertEqual((x, y, cx, cy), (0, 0, 187, 98))
            at = 18
            for field in ('menu', 'class', 'title'):  # each an empty string: none, default, none
                text, at = wide_string(data, at)
                self.assertEqual(text, '', field)
            (points,) = struct.unpack_from('<H', data, at)
            face, at = wide_string(data, at + 2)
            self.assertEqual((points, face), (10, 'Times New Roman'))

    def test_icon_in_three_sizes(self):
        for pe, _, _, _ in self.each():
            found = resources(pe)
            group = found[(RT_GROUP_ICON, 103)]
            reserved, kind, count = struct.unpack_from('<HHH', group)
            self.assertEqual((reserved, kind), (0, 1))
            sizes = []
            for i in range(count):
                width, height, _, _, _, bits, size, icon_id = struct.unpack_from('<BBBBHHIH', group, 6 + 14 * i)
                image = found[(RT_ICON, icon_id)]
                self.assertEqual(len(image), size)
                header_size, image_width, image_height = struct.unpack_from('<Iii', image)
                self.assertEqual((header_size, image_width, image_height), (40, width, 2 * height))
                sizes.append((width, height))
            self.assertEqual(sorted(sizes), [(16, 16), (32, 32), (48, 48)])

    def test_tile_bitmap(self):
        with open(os.path.join(SOURCE, 'res', 'tile.bmp'), 'rb') as f:
            tile_file = f.read()
        for pe, _, _, _ in self.each():
            data = resources(pe)[(RT_BITMAP, 104)]
            self.assertEqual(len(data), 136)
            self.assertEqual(data, tile_file[14:])  # the file the host tests hold to the tile rule
            palette = [tuple(data[40 + 4 * i:40 + 4 * i + 3]) for i in range(16)]  # blue, green, red
            for y in range(8):
                row = data[104 + 4 * (7 - y):104 + 4 * (8 - y)]
                for x in range(8):
                    index = row[x // 2] >> 4 if x % 2 == 0 else row[x // 2] & 0x0F
                    want = (128, 128, 0) if (x + y) % 2 == 0 else (0, 0, 0)  # dark cyan, black
                    self.assertEqual(palette[index], want, f'pixel {x},{y}')

    def test_version_block(self):
        for pe, _, _, _ in self.each():
            fixed = pe.VS_FIXEDFILEINFO[0]
            self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00020000, 0))
            self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00020000, 0))
            strings = {}
            for info in pe.FileInfo[0]:
                for table in getattr(info, 'StringTable', []):
                    strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
            self.assertEqual(strings['FileDescription'], 'Tavrel')
            self.assertEqual(strings['InternalName'], 'Tavrel')
            self.assertTrue(strings['Comments'].strip())
            self.assertNotIn('\n', strings['Comments'])

    def test_manifest_declares_dpi_awareness(self):
        settings = '{http://schemas.microsoft.com/SMI/2005/WindowsSettings}'
        settings_2016 = '{http://schemas.microsoft.com/SMI/2016/WindowsSettings}'
        for pe, _, _, _ in self.each():
            manifest = ElementTree.fromstring(resources(pe)[(RT_MANIFEST, 1)])
            aware = manifest.find(f'.//{settings}dpiAware')
            awareness = manifest.find(f'.//{settings_2016}dpiAwareness')
            self.assertEqual(aware.text.strip().lower(), 'true')  # Vista to 8.1: system-aware
            values = [value.strip().lower() for value in awareness.text.split(',')]
            for version, known, wanted in DPI_AWARENESS_READERS:
                taken = next((value for value in values if value in known), 'unaware')
                self.assertEqual(taken, wanted, f'{version} with dpiAwareness {awareness.text!r}')


if __name__ == '__main__':
    unittest.main()
