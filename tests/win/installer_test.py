#!/usr/bin/env python3
"""The Windows installer under Wine, each case in a Wine prefix and a home
of its own: installed silently over an older version, its files, Start-menu
entry and uninstall entry checked, the installed program run, an older
version refused, and removed again, leaving the prefix as it found it; on
64-bit and on 32-bit Windows; an upgrade from a folder of the user's; the
other build refused; a program that cannot be written; and the installer's
own resources.

    installer_test.py WINE_RUN BUILD_DIR BITS FIRST_RAND_EXE [TEST...]
    installer_test.py --list

WINE_RUN runs a Windows program (the build's wine-run); BUILD_DIR is the
configured Windows build, from which cpack makes the older installer (and
the installer under test, unless the environment's LISTSORT_INSTALLER
names one: a release's own); BITS is 32 or 64.
TEST names the test classes or methods to run, all of them by default.
--list prints every test method, Class.method, one a line: the build makes
each a test of its own, so that they run side by side.
"""

import contextlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import wine_test  # noqa: E402  (the headings, and a run in a terminal)

WINE_RUN = BUILD_DIR = FIRST_RAND = INSTALLER = VERSION = ""
BITS = 0
# Older than any version the project will have.
OLD_VERSION = "0.0.1"
UNINSTALL = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
# Where 64-bit Windows keeps the keys of 32-bit programs.
UNINSTALL_32_ON_64 = UNINSTALL.replace("Software\\", "Software\\Wow6432Node\\")
# A folder of the user's, as /D= names it.
USERS_FOLDER = r"C:\Tools\listsort"
# The Windows registry's own names for the registry files of a Wine prefix.
REGISTRY_FILES = ("system.reg", "user.reg", "userdef.reg")
# What Wine itself writes when the first program with a window starts (the
# installer) and at every start of its Windows: the display adapters,
# monitors and network cards it finds, with the time of each start.
WINE_HARDWARE = (r"System\\CurrentControlSet\\Control\\Class\\",
                 r"Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards")


def cpack(version, folder, *settings):
    """cpack's run that makes an installer of the configured build that says
    it is VERSION, with more CPack SETTINGS (NAME=VALUE)."""
    major, minor, patch = version.split(".")
    name = f"listsort-{version}-test"
    definitions = [f"CPACK_PACKAGE_VERSION={version}", f"CPACK_PACKAGE_VERSION_MAJOR={major}",
                   f"CPACK_PACKAGE_VERSION_MINOR={minor}", f"CPACK_PACKAGE_VERSION_PATCH={patch}",
                   f"CPACK_PACKAGE_FILE_NAME={name}", *settings]
    run = subprocess.run([os.environ.get("LISTSORT_CPACK", "cpack"), "-G", "NSIS", "-B", str(folder),
                          *(word for setting in definitions for word in ("-D", setting))],
                         cwd=BUILD_DIR, capture_output=True, text=True)
    return run, folder / f"{name}.exe"


def make_installer(version, folder):
    run, installer = cpack(version, folder)
    assert run.returncode == 0, run.stdout + run.stderr
    return installer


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
    for view in (UNINSTALL, UNINSTALL_32_ON_64):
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


def resources(program):
    """wrestool's list of a program's resources: (type, name, language)."""
    listing = subprocess.run(["wrestool", "-l", str(program)], capture_output=True, text=True,
                             check=True).stdout
    return re.findall(r"--type=(\d+) --name=(\S+) --language=(\d+)", listing)


def resource(program, kind, language=None):
    command = ["wrestool", "-x", "--raw", f"--type={kind}", str(program)]
    if language is not None:
        command.append(f"--language={language}")
    return subprocess.run(command, capture_output=True, check=True).stdout


def version_strings(program, language):
    """The string table of a program's version resource in one language, by
    name: VS_VERSIONINFO's nodes walked, each a length, the value's length,
    its type (1: text), a key and the value, each part aligned to 32 bits."""
    data = resource(program, 16, language)
    strings = {}

    def walk(at, end, path):
        while at < end:
            length, value_length, kind = struct.unpack_from("<3H", data, at)
            key_end = at + 6
            while data[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = data[at + 6:key_end].decode("utf-16-le")
            value_at = (key_end + 2 + 3) & ~3
            value = data[value_at:value_at + (value_length * 2 if kind == 1 else value_length)]
            if path[1:2] == ["StringFileInfo"] and len(path) == 3:
                strings[key] = value.decode("utf-16-le").rstrip("\0")
            walk((value_at + len(value) + 3) & ~3, at + length, path + [key])
            at = (at + length + 3) & ~3

    walk(0, len(data), [])
    return strings


def window_texts(trace):
    """The texts that Wine's +win and +edit channels show set on windows and
    edit fields, decoded from its escapes: \\XXXX for a character beyond
    ASCII, \\n, \\\\ and \\"."""
    escapes = {"n": "\n", "r": "\r", "t": "\t"}

    def decode(match):
        code = match.group(1)
        return chr(int(code, 16)) if len(code) == 4 else escapes.get(code, code)

    return [re.sub(r"\\([0-9a-f]{4}|.)", decode, literal) for literal in
            re.findall(r'(?:set_window_text|EDIT_WM_SetText) L"((?:[^"\\]|\\.)*)"', trace)]


class Terminal(wine_test.InTerminal, unittest.TestCase):
    """A run in a terminal of its own, as the tests of whole runs start one."""


class InPrefix(unittest.TestCase):
    """The installer of this version and an older one, made once, and a Wine
    prefix and a home of each case's own."""

    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.installers = Path(tempfile.mkdtemp(prefix="installer-test.", dir=BUILD_DIR))
        cls.old = make_installer(OLD_VERSION, cls.installers / "old")
        cls.new = Path(INSTALLER) if INSTALLER else make_installer(VERSION, cls.installers / "new")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.installers, ignore_errors=True)

    def setUp(self):
        self.work = None

    def tearDown(self):
        self.remove_prefix()

    def remove_prefix(self):
        if self.work is not None:
            self.settle()
            shutil.rmtree(self.work, ignore_errors=True)
            self.work = None

    def make_prefix(self, arch="win64"):
        """A new Wine prefix, 64-bit Windows or 32-bit (win32), in place of
        the case's last one."""
        self.remove_prefix()
        self.work = Path(tempfile.mkdtemp(prefix="prefix.", dir=self.installers))
        self.prefix = self.work / "prefix"
        self.home = self.work / "home"
        self.home.mkdir()
        env = {name: value for name, value in os.environ.items()
               if not name.startswith(("XDG_", "WINE", "DISPLAY", "WAYLAND"))}
        # A home of its own, which Wine must leave empty: with the menu
        # builder off, Wine writes no .desktop or .menu files there. No USB
        # driver either: Wine 8's, started at each start of its Windows,
        # now and then crashes its driver host under load (IoCreateDevice,
        # a write at address 4), which starts winedbg, and winedbg records
        # itself in the user's registry.
        env.update(HOME=str(self.home), WINEPREFIX=str(self.prefix), WINEARCH=arch, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;wineusb.sys=d")
        self.env = env
        # The 32-bit program goes where Windows puts 32-bit programs.
        if BITS == 32 and arch == "win64":
            self.default_folder = r"C:\Program Files (x86)\listsort"
            self.key = f"{UNINSTALL_32_ON_64}\\listsort"
        else:
            self.default_folder = r"C:\Program Files\listsort"
            self.key = f"{UNINSTALL}\\listsort"
        self.start_menu = (self.prefix / "drive_c" / "ProgramData" / "Microsoft" / "Windows"
                           / "Start Menu" / "Programs")
        # Made by the loader of the prefix's own Windows, and booted to the
        # end before any program runs: the first process of a prefix goes on
        # when the boot process ends or its wait for it times out, and the
        # 32-bit DLLs of a 64-bit Windows come last, so that a 32-bit first
        # process can find no kernel32.dll of its own.
        loader = os.environ.get("LISTSORT_WINE64") if arch == "win64" else None
        # Wine's errors say why a boot failed, and a failure shows them,
        # among those of every boot without a display (no window driver,
        # no tray).
        run = self.wine("wineboot", "-i", loader=loader, debug="-all,err+all")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.settle()
        self.start_menu_before = set(self.start_menu.rglob("*"))

    def unix(self, windows_path):
        """Where a path of the prefix's drive C: lies here."""
        drive, _, rest = windows_path.partition(":\\")
        assert drive == "C", windows_path
        return self.prefix / "drive_c" / Path(*rest.split("\\"))

    def wine(self, *command, cwd=None, loader=None, debug=None):
        """COMMAND's run under WINE_RUN, or under Wine's LOADER itself with
        the fixed address layout that WINE_RUN gives Wine (see there)."""
        env = self.env if debug is None else {**self.env, "WINEDEBUG": debug}
        start = [*wine_test.fixed_layout(), loader] if loader else [WINE_RUN]
        return subprocess.run([*start, *command], env=env, cwd=cwd, timeout=300,
                              stdin=subprocess.DEVNULL, capture_output=True)

    def settle(self):
        """Waits until every Wine program of the prefix has ended and Wine
        has written its registry files."""
        subprocess.run([shutil.which("wineserver") or "wineserver", "-w"], env=self.env, timeout=300)

    def install(self, installer, *arguments):
        run = self.wine(str(installer), "/S", *arguments)
        self.settle()
        return run.returncode

    def added_to_the_start_menu(self):
        return sorted(set(self.start_menu.rglob("*")) - self.start_menu_before)

    def listsort_files(self):
        """Every file and folder of drive C: named like the program."""
        return sorted(path for path in files(self.prefix) if "listsort" in path.lower())

    def check_installed(self, folder, version=None):
        """The files, the Start-menu entry and the uninstall entry of VERSION
        (this one by default) installed in FOLDER."""
        version = version or VERSION
        installed = self.unix(folder)
        self.assertTrue(installed.is_dir(), f"nothing in {folder}")
        self.assertEqual(sorted(path.name for path in installed.iterdir()),
                         ["LICENSE.txt", "README.txt", "Uninstall.exe", "listsort.exe"])
        # The older installer is made from the same build.
        staged = Path(BUILD_DIR)
        self.assertEqual((installed / "listsort.exe").read_bytes(),
                         (staged / "listsort.exe").read_bytes())
        for text in ("README.txt", "LICENSE.txt"):
            self.assertEqual((installed / text).read_bytes(),
                             (staged / "windows" / text).read_bytes())

        # One entry in the Start menu, straight in its Programs folder, and
        # nothing else there.
        self.assertEqual(self.added_to_the_start_menu(), [self.start_menu / "listsort.lnk"])
        target, strings, icon_index = shortcut(self.start_menu / "listsort.lnk")
        program = f"{folder}\\listsort.exe"
        self.assertEqual(target, program)
        self.assertEqual(strings.get("workdir"), folder)
        self.assertEqual(strings.get("icon"), program)
        self.assertEqual(icon_index, 0)
        self.assertEqual(strings.get("arguments", ""), "")

        entries = uninstall_entries(self.prefix)
        self.assertEqual([key for key, _ in entries], [self.key], "not one uninstall entry")
        values = entries[0][1]
        size = sum(path.stat().st_size for path in installed.iterdir())
        expected = {
            "DisplayName": "listsort",
            "DisplayVersion": version,
            "Publisher": "The listsort authors",
            "DisplayIcon": program,
            "InstallLocation": folder,
            "UninstallString": f'"{folder}\\Uninstall.exe"',
            "QuietUninstallString": f'"{folder}\\Uninstall.exe" /S',
        }
        self.assertEqual({name: values.get(name) for name in expected}, expected)
        # In KiB, as Windows shows it.
        self.assertLessEqual(abs(values["EstimatedSize"] - size / 1024), 4, values)

    def add_other_builds_entry(self):
        """The other build's uninstall entry, as it writes it, in its own
        registry view (reg's /reg:32 or /reg:64)."""
        other_view = "/reg:32" if BITS == 64 else "/reg:64"
        for name, value in (("DisplayName", "listsort"), ("DisplayVersion", OLD_VERSION)):
            run = self.wine("reg", "add", f"HKLM\\{UNINSTALL}\\listsort", "/v", name, "/d", value,
                            "/f", other_view)
            self.assertEqual(run.returncode, 0, run.stderr)
        self.settle()

    def check_nothing_installed(self):
        self.assertEqual(uninstall_entries(self.prefix), [])
        self.assertEqual(self.added_to_the_start_menu(), [])
        self.assertEqual(self.listsort_files(), [])

    @contextlib.contextmanager
    def program_running(self, folder, locale="C.UTF-8"):
        """listsort.exe of FOLDER started in a terminal, where it shows both
        listings and waits for its key; ended when the block is left. Yields
        the terminal, the numbers and the lines it shows."""
        # Before the program starts: a second Wine program run beside one that
        # waits in a terminal may not end until the first does.
        drawn = [int(value) for value in self.wine(FIRST_RAND).stdout.split()]
        self.assertEqual(len(drawn), 10)
        wine_test.WINE_RUN = WINE_RUN
        terminal = Terminal()
        terminal.start(["listsort.exe"], dict(self.env, LC_ALL=locale), cwd=str(self.unix(folder)))
        try:
            second = wine_test.listing(sorted(drawn)).decode().rstrip()
            terminal.read_screen(60, until=second)
            shown = wine_test.screen_text(terminal.screen)
            self.assertIn(second, shown, "the program did not start")
            yield terminal, drawn, [line.rstrip() for line in shown.split("\n")]
        finally:
            terminal.finish()
            self.settle()


class Lifetime(InPrefix):
    """Installed over an older version, run, an older version refused, and
    uninstalled without a trace, on each Windows the build runs on; the
    64-bit build refused on 32-bit Windows."""

    def test_on_64_bit_windows(self):
        self.check_lifetime("win64")

    def test_on_32_bit_windows(self):
        if BITS == 32:
            self.check_lifetime("win32")
            return
        self.make_prefix("win32")
        files_before = files(self.prefix)
        self.assertEqual(self.install(self.new), 2, "the 64-bit installer ran on 32-bit Windows")
        self.check_nothing_installed()
        self.assertEqual(sorted(files(self.prefix) ^ files_before), [])

    def check_lifetime(self, arch):
        self.make_prefix(arch)
        registry_before = registry(self.prefix)
        files_before = files(self.prefix)

        # An older version first, then this one over it.
        self.assertEqual(self.install(self.old), 0, "the older installer failed")
        entries = uninstall_entries(self.prefix)
        self.assertEqual([values["DisplayVersion"] for _, values in entries], [OLD_VERSION])
        self.assertEqual(self.install(self.new), 0, "the installer failed over an older version")
        self.check_installed(self.default_folder)

        self.check_the_program_runs_from_its_folder()

        # An older version over this one changes nothing.
        folder = self.unix(self.default_folder)
        times = {path.name: path.stat().st_mtime_ns for path in folder.iterdir()}
        self.assertEqual(self.install(self.old), 2, "an older version was not refused")
        self.assertEqual({path.name: path.stat().st_mtime_ns for path in folder.iterdir()},
                         times, "the refused older version changed the installed files")
        self.check_installed(self.default_folder)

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
        self.assertEqual(sorted(path.name for path in folder.iterdir()) if folder.exists() else None,
                         None, "the program's folder is left, holding these")
        self.assertEqual(sorted(files(self.prefix) ^ files_before), [],
                         "files made or removed by the install and uninstall")
        self.assertEqual(sorted(registry(self.prefix) ^ registry_before), [],
                         "registry keys and values made or removed by the install and uninstall")
        self.assertEqual(sorted(str(path) for path in self.home.rglob("*")), [],
                         "Wine wrote into the home folder")

    def check_the_program_runs_from_its_folder(self):
        if not wine_test.locale_installed("ru_RU.UTF-8"):
            print("SKIP: locale ru_RU.UTF-8 is not installed: the installed program is not run")
            return
        with self.program_running(self.default_folder, "ru_RU.UTF-8") as (terminal, drawn, lines):
            expected = [wine_test.FIRST_HELD.decode("cp1251").rstrip(),
                        wine_test.listing(drawn).decode().rstrip(), "",
                        wine_test.SECOND_HELD.decode("cp1251").rstrip(),
                        wine_test.listing(sorted(drawn)).decode().rstrip()]
            self.assertEqual(lines[-len(expected):], expected)
            terminal.expect_one_key_ends_the_run()


class Upgrade(InPrefix):
    """An older version installed in a folder of the user's (/D=), then this
    one silently: it stays there, or goes where a /D= of its own says, the
    older version's uninstaller run first."""

    # (case, the upgrade's own arguments, where it goes)
    CASES = (
        ("into the older version's folder", (), USERS_FOLDER),
        ("into a folder of its own", (r"/D=C:\Other\listsort",), r"C:\Other\listsort"),
    )

    def test_goes_where_the_older_version_is_unless_told(self):
        for name, arguments, folder in self.CASES:
            with self.subTest(name):
                self.make_prefix()
                self.assertEqual(self.install(self.old, f"/D={USERS_FOLDER}"), 0)
                self.check_installed(USERS_FOLDER, OLD_VERSION)
                self.assertEqual(self.install(self.new, *arguments), 0)
                self.check_installed(folder)
                self.assertFalse(self.unix(self.default_folder).exists(),
                                 f"the upgrade wrote into {self.default_folder}")
                if folder != USERS_FOLDER:
                    self.assertFalse(self.unix(USERS_FOLDER).exists(),
                                     "the older version's folder is left")


class Refusals(InPrefix):
    def test_refused_while_the_other_build_is_installed(self):
        self.make_prefix()
        self.add_other_builds_entry()
        other = uninstall_entries(self.prefix)
        self.assertEqual(len(other), 1)
        self.assertNotEqual(other[0][0], self.key)

        self.assertEqual(self.install(self.new), 2, "installed beside the other build")
        self.assertEqual(uninstall_entries(self.prefix), other)
        self.assertEqual(self.added_to_the_start_menu(), [])
        self.assertEqual(self.listsort_files(), [])


class ProgramThatCannotBeWritten(InPrefix):
    """listsort.exe where the installer would write it, running, so that
    Windows keeps it from being written: the install fails with status 2 and
    leaves no entry or shortcut for a program it did not install; an older
    version that runs stays installed as it is."""

    def test_fails_the_install(self):
        for upgrade in (False, True):
            with self.subTest("an upgrade" if upgrade else "a first install"):
                self.make_prefix()
                if upgrade:
                    self.assertEqual(self.install(self.old), 0)
                else:
                    self.unix(self.default_folder).mkdir(parents=True)
                    shutil.copy(Path(BUILD_DIR) / "listsort.exe", self.unix(self.default_folder))
                before = self.listsort_files()
                with self.program_running(self.default_folder):
                    # Beside a program that waits in a terminal, Wine holds a
                    # program's output open until the first ends: so none is
                    # taken, and Wine is not waited for as install() waits.
                    status = subprocess.run([WINE_RUN, str(self.new), "/S"], env=self.env,
                                            timeout=300, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL).returncode
                self.assertEqual(status, 2, "the install did not fail")
                if upgrade:
                    self.check_installed(self.default_folder, OLD_VERSION)
                else:
                    self.assertEqual(uninstall_entries(self.prefix), [])
                    self.assertEqual(self.added_to_the_start_menu(), [])
                self.assertEqual(self.listsort_files(), before)


@unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xdotool"),
                     "Xvfb or xdotool is not installed: the pages are not shown")
class Pages(InPrefix):
    """The installer's pages and messages on a display of their own (Xvfb),
    read from the texts Wine sets on its windows; a key pressed as the user
    presses it (xdotool)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        reader, writer = os.pipe()
        cls.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-nolisten", "tcp",
                                     "-screen", "0", "1024x768x24"], pass_fds=(writer,),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(writer)
        with os.fdopen(reader) as display:
            cls.display = ":" + display.readline().strip()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.terminate()
        cls.xvfb.wait()
        super().tearDownClass()

    @contextlib.contextmanager
    def shown(self, installer, locale="en_US.UTF-8"):
        """INSTALLER started on the display; yields a function that waits
        until a window shows a text and one that presses a key. Ended with
        Wine when the block is left."""
        trace = self.work / "trace.txt"
        env = dict(self.env, DISPLAY=self.display, LC_ALL=locale, WINEDEBUG="-all,+win,+edit")
        with open(trace, "wb") as output:
            run = subprocess.Popen([WINE_RUN, str(installer)], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=output)

        def wait_for(text, seconds=60):
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline:
                if any(text in shown for shown in window_texts(trace.read_text(errors="replace"))):
                    return
                if run.poll() is not None:
                    break
                time.sleep(0.2)
            self.fail(f"no window shows {text!r}")

        def press(key):
            """KEY pressed once the installer's window is on the screen, and
            given to it: Wine sets a window's text before it maps the
            window, and a key pressed before then is lost."""
            subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "listsort",
                            "windowfocus", "key", key], env=env, check=True, timeout=60,
                           stdout=subprocess.DEVNULL)

        try:
            yield run, wait_for, press
        finally:
            subprocess.run([shutil.which("wineserver") or "wineserver", "-k"], env=self.env,
                           timeout=300)
            run.wait(timeout=300)

    # The pages speak the user's language: each language a case, as each
    # takes a Windows of its own.
    def test_pages_speak_russian(self):
        self.check_licence_page("ru_RU.UTF-8", "Лицензионное соглашение", "Принима&ю")

    def test_pages_speak_english(self):
        self.check_licence_page("en_US.UTF-8", "License Agreement", "I &Agree")

    def test_pages_speak_english_where_windows_speaks_neither(self):
        self.check_licence_page("de_DE.UTF-8", "License Agreement", "I &Agree")

    def check_licence_page(self, locale, title, button):
        if not wine_test.locale_installed(locale):
            self.skipTest(f"locale {locale} is not installed")
        self.make_prefix()
        with self.shown(self.new, locale) as (_, wait_for, _):
            wait_for(title)
            wait_for(button)

    def test_folder_page_offers_the_installed_folder(self):
        self.make_prefix()
        self.assertEqual(self.install(self.old, f"/D={USERS_FOLDER}"), 0)
        with self.shown(self.new) as (_, wait_for, press):
            wait_for("I &Agree")
            press("Return")
            wait_for("Destination Folder")
            wait_for(USERS_FOLDER)

    def test_a_refusal_says_why(self):
        """The 64-bit installer on 32-bit Windows; the 32-bit one beside the
        64-bit build: a message in the user's language, and status 2 once
        it is read."""
        if BITS == 64:
            self.make_prefix("win32")
            message = "Это listsort для 64-разрядной Windows"
        else:
            self.make_prefix()
            self.add_other_builds_entry()
            message = "Установлен 64-разрядный listsort"
        with self.shown(self.new, "ru_RU.UTF-8") as (run, wait_for, press):
            wait_for(message)
            press("Return")
            self.assertEqual(run.wait(timeout=60), 2)


class Build(unittest.TestCase):
    """What the installer carries, read from its file: no Wine needed."""

    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="installer-build.", dir=BUILD_DIR))
        cls.installer = Path(INSTALLER) if INSTALLER else make_installer(VERSION, cls.work)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_manifest_is_dpi_aware(self):
        manifest = ElementTree.fromstring(resource(self.installer, 24))
        settings = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware"
        self.assertEqual([element.text for element in manifest.iter(settings)], ["true"])

    def test_version_in_english_and_russian_as_the_programs(self):
        languages = sorted(int(language) for kind, _, language in resources(self.installer)
                           if kind == "16")
        self.assertEqual(languages, [1033, 1049])
        program = version_strings(Path(BUILD_DIR) / "listsort.exe", 1033)
        for language in languages:
            with self.subTest(language=language):
                strings = version_strings(self.installer, language)
                for name in ("CompanyName", "LegalCopyright", "ProductName", "ProductVersion",
                             "FileVersion"):
                    self.assertEqual(strings.get(name), program[name], name)
                self.assertEqual(strings.get("OriginalFilename"), self.installer.name)
                self.assertIn(VERSION, strings.get("FileDescription", ""))

    def test_icon_is_the_programs_one_32x32_image_of_16_colours(self):
        groups = [name for kind, name, _ in resources(self.installer) if kind == "14"]
        self.assertEqual(len(groups), 1, groups)
        wine_test.expect_one_32x32_image_of_16_colours(self, self.installer)

    def test_signing_command_signs_the_installer_and_its_uninstaller(self):
        """The builder's command, run on each file by makensis; its failure
        fails the build."""
        log = self.work / "signed.txt"
        # A stand-in that names each file it is given and marks its end, as
        # a signature goes at the end.
        command = f"echo %1 >> '{log}' && printf signed >> %1"
        run, installer = cpack(VERSION, self.work / "signed", f"CPACK_LISTSORT_SIGN_COMMAND={command}")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        signed = [Path(line).name for line in log.read_text().splitlines()]
        # The uninstaller first, as makensis writes it into the installer.
        self.assertEqual(len(signed), 2, signed)
        self.assertNotEqual(signed[0], installer.name)
        self.assertEqual(signed[1], installer.name)
        self.assertTrue(installer.read_bytes().endswith(b"signed"), "the installer shipped unsigned")

        # A command that fails on the installer alone (its name ends in
        # .exe), or on the uninstaller alone.
        for name, command in (("installer", "case %1 in *.exe) exit 1;; esac"),
                              ("uninstaller", "case %1 in *.exe) ;; *) exit 1;; esac")):
            with self.subTest(f"failed on the {name}"):
                run, installer = cpack(VERSION, self.work / name,
                                       f"CPACK_LISTSORT_SIGN_COMMAND={command}")
                self.assertNotEqual(run.returncode, 0, "a signing command that failed went unnoticed")
                self.assertFalse(installer.exists(), "an installer whose signing failed was left")


def test_methods(suite):
    """Every test method of SUITE, as unittest loads them, nested or not."""
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from test_methods(test)
        else:
            yield test


if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:
        for test in test_methods(unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])):
            print(test.id().partition(".")[2])
        sys.exit(0)
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    # Absolute, as the run in a terminal starts in the installed folder.
    WINE_RUN, BUILD_DIR, FIRST_RAND = (os.path.abspath(sys.argv[n]) for n in (1, 2, 4))
    BITS = int(sys.argv[3])
    tests = sys.argv[5:]
    if os.environ.get("LISTSORT_INSTALLER"):
        INSTALLER = os.path.abspath(os.environ["LISTSORT_INSTALLER"])
    VERSION = os.environ["LISTSORT_VERSION"]
    unittest.main(argv=sys.argv[:1] + tests, verbosity=2)
