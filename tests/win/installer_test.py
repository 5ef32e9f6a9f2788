#!/usr/bin/env python3
"""The Windows installer under Wine, in a Wine prefix of its own: installed
silently over an older version, its files, Start-menu entry and uninstall
entry checked, the installed program run, an older version refused, and
removed again, leaving the prefix as it found it.

    installer_test.py WINE_RUN BUILD_DIR BITS FIRST_RAND_EXE [INSTALLER]

WINE_RUN runs a Windows program (the build's wine-run); BUILD_DIR is the
configured Windows build, from which cpack makes the older installer (and
the installer under test, unless INSTALLER names one); BITS is 32 or 64.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import wine_test  # noqa: E402  (the headings, and a run in a terminal)

WINE_RUN = BUILD_DIR = FIRST_RAND = INSTALLER = ""
BITS = 0
# Older than any version the project will have.
OLD_VERSION = "0.0.1"
UNINSTALL = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
# The Windows registry's own names for the registry files of a Wine prefix.
REGISTRY_FILES = ("system.reg", "user.reg", "userdef.reg")
# What Wine itself writes when the first program with a window starts (the
# installer) and at every start of its Windows: the display adapters,
# monitors and network cards it finds, with the time of each start.
WINE_HARDWARE = (r"System\\CurrentControlSet\\Control\\Class\\",
                 r"Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards")


def make_installer(version, folder):
    """An installer of the configured build that says it is VERSION."""
    major, minor, patch = version.split(".")
    name = f"listsort-{version}-test"
    subprocess.run([os.environ.get("LISTSORT_CPACK", "cpack"), "-G", "NSIS", "-B", str(folder),
                    "-D", f"CPACK_PACKAGE_VERSION={version}",
                    "-D", f"CPACK_PACKAGE_VERSION_MAJOR={major}",
                    "-D", f"CPACK_PACKAGE_VERSION_MINOR={minor}",
                    "-D", f"CPACK_PACKAGE_VERSION_PATCH={patch}",
                    "-D", f"CPACK_PACKAGE_FILE_NAME={name}"],
                   cwd=BUILD_DIR, check=True, stdout=subprocess.DEVNULL)
    return folder / f"{name}.exe"


def unescape(text):
    return re.sub(r"\\(.)", r"\1", text)


def registry(prefix):
    """Each registry file's keys and values, as sets of lines: a key by its
    path, a value by its key and its line. Wine's own time stamps left out."""
    entries = set()
    for name in REGISTRY_FILES:
        key = ""
        text = (prefix / name).read_text(encoding="utf-8", errors="replace")
        # A long value goes on over lines that end in a backslash.
        for line in re.sub(r"\\\n\s*", "", text).splitlines():
            if line.startswith("#") or not line.strip() or line.startswith("WINE REGISTRY"):
                continue
            header = re.match(r"\[(.*)\](?: \d+)?$", line)
            if header:
                key = header.group(1)
                if not key.startswith(WINE_HARDWARE):
                    entries.add(f"{name}: [{key}]")
            elif not key.startswith(WINE_HARDWARE):
                entries.add(f"{name}: [{key}] {line}")
    return entries


def key_values(prefix, key):
    """The values of one key of HKEY_LOCAL_MACHINE, as Wine wrote them
    (strings and DWORDs), or None where there is no such key."""
    text = re.sub(r"\\\n\s*", "", (prefix / "system.reg").read_text(encoding="utf-8"))
    wanted = "[" + key.replace("\\", "\\\\") + "]"
    values = None
    current = False
    for line in text.splitlines():
        if line.startswith("["):
            current = re.sub(r" \d+$", "", line) == wanted
            if current:
                values = {}
        elif current:
            string = re.match(r'"((?:[^"\\]|\\.)*)"="((?:[^"\\]|\\.)*)"$', line)
            dword = re.match(r'"((?:[^"\\]|\\.)*)"=dword:([0-9a-f]{8})$', line)
            if string:
                values[unescape(string.group(1))] = unescape(string.group(2))
            elif dword:
                values[unescape(dword.group(1))] = int(dword.group(2), 16)
    return values


def uninstall_entries(prefix):
    """The uninstall entries named listsort, in either registry view."""
    text = re.sub(r"\\\n\s*", "", (prefix / "system.reg").read_text(encoding="utf-8"))
    found = []
    for view in (UNINSTALL, UNINSTALL.replace("Software\\", "Software\\Wow6432Node\\")):
        pattern = re.escape("[" + view.replace("\\", "\\\\") + "\\\\") + r"([^\\\]]+)\]"
        for name in re.findall(pattern, text):
            values = key_values(prefix, f"{view}\\{name}") or {}
            if values.get("DisplayName") == "listsort":
                found.append((f"{view}\\{name}", values))
    return found


def files(prefix):
    """Every file and folder of the prefix's drive C:, relative to it."""
    drive = prefix / "drive_c"
    return {str(path.relative_to(drive)) for path in drive.rglob("*")}


def shortcut(path):
    """A shell link's target path, working folder and icon location, read
    as [MS-SHLLINK] lays them out."""
    data = path.read_bytes()
    assert data[:4] == b"\x4c\0\0\0", f"{path} is no shell link"
    flags = struct.unpack_from("<I", data, 20)[0]
    at = 76
    if flags & 0x1:  # HasLinkTargetIDList
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = None
    if flags & 0x2:  # HasLinkInfo
        size, _, info_flags, _, base_at = struct.unpack_from("<5I", data, at)
        if info_flags & 0x1:  # VolumeIDAndLocalBasePath
            end = data.index(b"\0", at + base_at)
            target = data[at + base_at:end].decode("mbcs" if os.name == "nt" else "cp1252")
        at += size
    strings = {}
    unicode = bool(flags & 0x80)
    for flag, name in ((0x4, "name"), (0x8, "relative"), (0x10, "workdir"),
                       (0x20, "arguments"), (0x40, "icon")):
        if flags & flag:
            count = struct.unpack_from("<H", data, at)[0]
            width = 2 if unicode else 1
            raw = data[at + 2:at + 2 + count * width]
            # Wine counts a string's NUL too; Windows does not.
            strings[name] = raw.decode("utf-16-le" if unicode else "cp1252").rstrip("\0")
            at += 2 + count * width
    icon_index = struct.unpack_from("<i", data, 56)[0]
    return target, strings, icon_index


class Terminal(wine_test.InTerminal, unittest.TestCase):
    """A run in a terminal of its own, as the tests of whole runs start one."""


class Installer(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="installer-test.", dir=BUILD_DIR))
        self.prefix = self.work / "prefix"
        self.home = self.work / "home"
        self.home.mkdir()
        env = {name: value for name, value in os.environ.items()
               if not name.startswith(("XDG_", "WINE", "DISPLAY", "WAYLAND"))}
        # A home of its own, which Wine must leave empty: with the menu
        # builder off, Wine writes no .desktop or .menu files there.
        env.update(HOME=str(self.home), WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.env = env
        self.old = make_installer(OLD_VERSION, self.work / "old")
        self.new = Path(INSTALLER) if INSTALLER else make_installer(VERSION, self.work / "new")
        if BITS == 64:
            self.folder_name = "Program Files"
            self.key = f"{UNINSTALL}\\listsort"
        else:
            self.folder_name = "Program Files (x86)"
            self.key = UNINSTALL.replace("Software\\", "Software\\Wow6432Node\\") + "\\listsort"
        self.windows_folder = f"C:\\{self.folder_name}\\listsort"
        self.folder = self.prefix / "drive_c" / self.folder_name / "listsort"
        self.start_menu = (self.prefix / "drive_c" / "ProgramData" / "Microsoft" / "Windows"
                           / "Start Menu" / "Programs")

    def tearDown(self):
        self.settle()
        shutil.rmtree(self.work, ignore_errors=True)

    def wine(self, *command, cwd=None):
        return subprocess.run([WINE_RUN, *command], env=self.env, cwd=cwd, timeout=300,
                              stdin=subprocess.DEVNULL, capture_output=True)

    def settle(self):
        """Waits until every Wine program of the prefix has ended and Wine
        has written its registry files."""
        subprocess.run([shutil.which("wineserver") or "wineserver", "-w"], env=self.env, timeout=300)

    def install(self, installer):
        run = self.wine(str(installer), "/S")
        self.settle()
        return run.returncode

    def test_installs_upgrades_runs_refuses_a_downgrade_and_uninstalls(self):
        run = self.wine("wineboot", "-i")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.settle()
        registry_before = registry(self.prefix)
        files_before = files(self.prefix)
        self.start_menu_before = set(self.start_menu.rglob("*"))

        # An older version first, then this one over it.
        self.assertEqual(self.install(self.old), 0, "the older installer failed")
        entries = uninstall_entries(self.prefix)
        self.assertEqual([values["DisplayVersion"] for _, values in entries], [OLD_VERSION])
        self.assertEqual(self.install(self.new), 0, "the installer failed over an older version")
        self.check_installed()

        self.check_the_program_runs_from_its_folder()

        # An older version over this one changes nothing.
        times = {path.name: path.stat().st_mtime_ns for path in self.folder.iterdir()}
        self.assertEqual(self.install(self.old), 2, "an older version was not refused")
        self.assertEqual({path.name: path.stat().st_mtime_ns for path in self.folder.iterdir()},
                         times, "the refused older version changed the installed files")
        self.check_installed()

        # Removed as a script removes it: by the entry's quiet uninstall
        # string. The uninstaller runs from a copy of itself in the temporary
        # folder, which Windows deletes at the next start: so does Wine's.
        quiet = key_values(self.prefix, self.key)["QuietUninstallString"]
        program, arguments = re.fullmatch(r'"([^"]+)" (.*)', quiet).groups()
        self.assertEqual(self.wine(program, *arguments.split()).returncode, 0)
        self.settle()
        self.assertEqual(self.wine("wineboot", "-r").returncode, 0)
        self.settle()
        self.assertEqual(uninstall_entries(self.prefix), [])
        self.assertFalse(self.folder.exists(), "the program's folder is left")
        self.assertEqual(sorted(files(self.prefix) ^ files_before), [],
                         "files made or removed by the install and uninstall")
        self.assertEqual(sorted(registry(self.prefix) ^ registry_before), [],
                         "registry keys and values made or removed by the install and uninstall")
        self.assertEqual(sorted(str(path) for path in self.home.rglob("*")), [],
                         "Wine wrote into the home folder")

    def check_installed(self):
        self.assertEqual(sorted(path.name for path in self.folder.iterdir()),
                         ["LICENSE.txt", "README.txt", "Uninstall.exe", "listsort.exe"])
        staged = Path(BUILD_DIR)
        self.assertEqual((self.folder / "listsort.exe").read_bytes(),
                         (staged / "listsort.exe").read_bytes())
        for text in ("README.txt", "LICENSE.txt"):
            self.assertEqual((self.folder / text).read_bytes(),
                             (staged / "windows" / text).read_bytes())

        # One entry in the Start menu, straight in its Programs folder, and
        # nothing else there.
        self.assertEqual(sorted(set(self.start_menu.rglob("*")) - self.start_menu_before),
                         [self.start_menu / "listsort.lnk"])
        target, strings, icon_index = shortcut(self.start_menu / "listsort.lnk")
        program = f"{self.windows_folder}\\listsort.exe"
        self.assertEqual(target, program)
        self.assertEqual(strings.get("workdir"), self.windows_folder)
        self.assertEqual(strings.get("icon"), program)
        self.assertEqual(icon_index, 0)
        self.assertEqual(strings.get("arguments", ""), "")

        entries = uninstall_entries(self.prefix)
        self.assertEqual([key for key, _ in entries], [self.key], "not one uninstall entry")
        values = entries[0][1]
        size = sum(path.stat().st_size for path in self.folder.iterdir())
        expected = {
            "DisplayName": "listsort",
            "DisplayVersion": VERSION,
            "Publisher": "The listsort authors",
            "DisplayIcon": program,
            "InstallLocation": self.windows_folder,
            "UninstallString": f'"{self.windows_folder}\\Uninstall.exe"',
            "QuietUninstallString": f'"{self.windows_folder}\\Uninstall.exe" /S',
        }
        self.assertEqual({name: values.get(name) for name in expected}, expected)
        # In KiB, as Windows shows it.
        self.assertLessEqual(abs(values["EstimatedSize"] - size / 1024), 4, values)

    def check_the_program_runs_from_its_folder(self):
        env = dict(self.env, LC_ALL="ru_RU.UTF-8")
        if not wine_test.locale_installed("ru_RU.UTF-8"):
            print("SKIP: locale ru_RU.UTF-8 is not installed: the installed program is not run")
            return
        drawn = [int(value) for value in self.wine(FIRST_RAND).stdout.split()]
        self.assertEqual(len(drawn), 10)
        wine_test.WINE_RUN = WINE_RUN
        terminal = Terminal()
        terminal.start(["listsort.exe"], env, cwd=str(self.folder))
        try:
            second = wine_test.listing(sorted(drawn)).decode().rstrip()
            terminal.read_screen(60, until=second)
            lines = [line.rstrip() for line in wine_test.screen_text(terminal.screen).split("\n")]
            expected = [wine_test.FIRST_HELD.decode("cp1251").rstrip(),
                        wine_test.listing(drawn).decode().rstrip(), "",
                        wine_test.SECOND_HELD.decode("cp1251").rstrip(), second]
            self.assertEqual(lines[-len(expected):], expected)
            terminal.expect_one_key_ends_the_run()
        finally:
            terminal.finish()
        self.settle()


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    # Absolute, as the run in a terminal starts in the installed folder.
    WINE_RUN, BUILD_DIR, FIRST_RAND = (os.path.abspath(sys.argv[n]) for n in (1, 2, 4))
    BITS = int(sys.argv[3])
    INSTALLER = os.path.abspath(sys.argv[5]) if len(sys.argv) > 5 else ""
    VERSION = os.environ["LISTSORT_VERSION"]
    unittest.main(argv=sys.argv[:1], verbosity=2)
