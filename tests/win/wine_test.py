#!/usr/bin/env python3
"""The Windows listsort.exe run whole under Wine, as on a Russian Windows.

    wine_test.py WINE_RUN LISTSORT_EXE FIRST_RAND_EXE

WINE_RUN runs a Windows program (the build's wine-run); FIRST_RAND_EXE prints
the first ten rand() values of the C runtime that listsort.exe was built with.
"""

import codecs
import functools
import os
import pty
import re
import select
import struct
import subprocess
import sys
import time
import unittest
from pathlib import Path

WINE_RUN = LISTSORT = FIRST_RAND = ""

# Wine gives a program the code pages 1251 and 866 under a Russian locale.
RUSSIAN = dict(os.environ, LC_ALL="ru_RU.UTF-8")

def held_heading(name):
    """A heading as the program holds it, in Windows-1251: read from
    tests/headings.h, where the tests of every platform take it from."""
    source = (Path(__file__).resolve().parent.parent / "headings.h").read_text(encoding="utf-8")
    literals = re.search(name + r"\s*=\s*((?:\"[^\"]*\"\s*)+);", source).group(1)
    text = "".join(re.findall(r'"([^"]*)"', literals))
    return codecs.decode(text, "unicode_escape").encode("latin-1")


FIRST_HELD = held_heading("kFirstHeading1251")
SECOND_HELD = held_heading("kSecondHeading1251")

# The headings in code page 866, as CharToOemA gives them.
FIRST_HEADING = FIRST_HELD.decode("cp1251").encode("cp866")
SECOND_HEADING = SECOND_HELD.decode("cp1251").encode("cp866")

# On a Windows whose code pages have no Cyrillic each letter is one "?".
FIRST_HEADING_UNSHOWN = re.sub(rb"[\x80-\xff]", b"?", FIRST_HELD)
SECOND_HEADING_UNSHOWN = re.sub(rb"[\x80-\xff]", b"?", SECOND_HELD)


def locale_installed(name):
    """Whether the Unix locale that Wine takes its code pages from exists.
    `locale -a` spells the character set its own way: ru_RU.koi8r."""
    def spelt(locale):
        language, _, charset = locale.partition(".")
        return language, re.sub(r"[^0-9a-z]", "", charset.lower())
    names = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    return spelt(name) in {spelt(installed) for installed in names}


def russian_locale_installed():
    return locale_installed("ru_RU.UTF-8")


def first_ten_rand():
    run = subprocess.run([WINE_RUN, FIRST_RAND], stdin=subprocess.DEVNULL,
                         capture_output=True, env=RUSSIAN, timeout=120, check=True)
    values = [int(line) for line in run.stdout.split()]
    assert len(values) == 10, run.stdout
    return values


def listing(values):
    return b"".join(b"%d " % value for value in values)


def expected_output(first_heading=FIRST_HEADING, second_heading=SECOND_HEADING):
    drawn = first_ten_rand()
    return first_heading + listing(drawn) + b"\n\n" + second_heading + listing(sorted(drawn))


def expect_one_32x32_image_of_16_colours(test, program, *which):
    """The group icon of PROGRAM (the one WHICH names, as wrestool's options
    do) holds one image, 32x32 in 16 colours."""
    group = subprocess.run(["wrestool", "-x", "--type=14", *which, str(program)],
                           capture_output=True, check=True).stdout
    images = subprocess.run(["icotool", "-l", "-"], input=group, capture_output=True,
                            check=True).stdout.decode().splitlines()
    test.assertEqual(len(images), 1, images)
    test.assertIn("--width=32 --height=32 --bit-depth=4", images[0])


def screen_text(raw, charset="utf-8"):
    """What Wine's console shows in a terminal, as plain text: it hides the
    cursor around each character and moves right over each space."""
    text = raw.decode(charset, "replace")
    text = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), text)
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)
    return text.replace("\r", "")


@unittest.skipUnless(russian_locale_installed(), "locale ru_RU.UTF-8 is not installed")
class PipedRun(unittest.TestCase):
    def test_writes_exactly_the_two_listings(self):
        run = subprocess.run([WINE_RUN, LISTSORT], stdin=subprocess.DEVNULL,
                             capture_output=True, env=RUSSIAN, timeout=120)
        self.assertEqual(run.returncode, 0)
        # The runtime's text mode may write each line end as CR LF; nothing else changes.
        self.assertEqual(run.stdout.replace(b"\r\n", b"\n"), expected_output())


class PipedRunElsewhere(unittest.TestCase):
    """Windows with other code pages: the headings are still read as 1251."""

    # Wine gives the code pages 1252 and 437 under the first, 1252 and 850
    # under the second.
    LOCALES = ("en_US.UTF-8", "de_DE.UTF-8")

    def test_a_question_mark_for_each_letter_the_oem_code_page_lacks(self):
        for name in self.LOCALES:
            with self.subTest(locale=name):
                if not locale_installed(name):
                    self.skipTest(f"locale {name} is not installed")
                run = subprocess.run([WINE_RUN, LISTSORT], stdin=subprocess.DEVNULL,
                                     capture_output=True, env=dict(os.environ, LC_ALL=name),
                                     timeout=120)
                self.assertEqual(run.returncode, 0)
                self.assertEqual(run.stdout.replace(b"\r\n", b"\n"),
                                 expected_output(FIRST_HEADING_UNSHOWN, SECOND_HEADING_UNSHOWN))


class InTerminal:
    """listsort.exe started in a new pseudo-terminal, where Wine gives it a
    console: the keyboard, and standard output too unless it is given one."""

    terminal = None

    def start(self, command, env, stdout=None, cwd=None):
        self.screen = b""
        self.status = None
        self.pid, self.terminal = pty.fork()
        if self.pid == 0:
            if stdout is not None:
                os.dup2(stdout, 1)
            if cwd is not None:
                os.chdir(cwd)
            os.execve(WINE_RUN, [WINE_RUN] + command, env)

    def tearDown(self):
        self.finish()

    def finish(self):
        """Ends the program if it still runs, and closes its terminal."""
        if self.terminal is None:
            return
        if self.status is None:
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
        os.close(self.terminal)
        self.terminal = None

    def read_screen(self, seconds, until=None, charset="utf-8"):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if until is not None and until in screen_text(self.screen, charset):
                return
            ready, _, _ = select.select([self.terminal], [], [], 0.1)
            if ready:
                try:
                    self.screen += os.read(self.terminal, 4096)
                except OSError:
                    return

    def wait_for_exit(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
                return status
            self.read_screen(0.05)
        return None

    def expect_one_key_ends_the_run(self):
        self.assertIsNone(self.wait_for_exit(0.5), "ended without a key")
        os.write(self.terminal, b"x")
        status = self.wait_for_exit(30)
        self.assertIsNotNone(status, "still waits after the key")
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)


class TerminalRun(InTerminal, unittest.TestCase):
    """On a console, whatever its code page, the headings show in Russian
    letters: the console gets them as Unicode."""

    # (name, Unix locale, the terminal's character set, code page set with chcp
    # first). Wine gives the console the OEM code page of the locale: 437
    # under en_US, 850 under de_DE, 866 under ru_RU.
    CASES = (
        ("english", "en_US.UTF-8", "utf-8", None),
        ("german", "de_DE.UTF-8", "utf-8", None),
        ("russian", "ru_RU.UTF-8", "utf-8", None),
        ("koi8r_terminal", "ru_RU.KOI8-R", "koi8-r", None),
        ("chcp_437", "ru_RU.UTF-8", "utf-8", 437),
        ("chcp_1251", "ru_RU.UTF-8", "utf-8", 1251),
        ("chcp_65001", "ru_RU.UTF-8", "utf-8", 65001),
    )

    def test_shows_the_headings_in_russian_letters_and_waits_for_one_key(self):
        # Before the program starts: a second Wine program run beside one that
        # waits in a terminal may not end until the first does.
        drawn = first_ten_rand()
        listings = (listing(drawn).decode(), listing(sorted(drawn)).decode())
        for name, locale, charset, code_page in self.CASES:
            with self.subTest(name):
                if not locale_installed(locale):
                    self.skipTest(f"locale {locale} is not installed")
                command = [LISTSORT]
                if code_page is not None:
                    # Started from its own folder, so that cmd needs no path.
                    program = os.path.basename(LISTSORT)
                    command = ["cmd", "/c", f"chcp {code_page} >nul & {program}"]
                self.start(command, dict(os.environ, LC_ALL=locale),
                           cwd=os.path.dirname(os.path.abspath(LISTSORT)))
                try:
                    self.read_screen(60, until=listings[1].rstrip(), charset=charset)
                    lines = [line.rstrip() for line in
                             screen_text(self.screen, charset).split("\n")]
                    expected = [FIRST_HELD.decode("cp1251").rstrip(), listings[0].rstrip(), "",
                                SECOND_HELD.decode("cp1251").rstrip(), listings[1].rstrip()]
                    self.assertEqual(lines[-len(expected):], expected)
                    self.expect_one_key_ends_the_run()
                finally:
                    self.finish()


@unittest.skipUnless(russian_locale_installed(), "locale ru_RU.UTF-8 is not installed")
class KeyboardOnlyRun(InTerminal, unittest.TestCase):
    """The keyboard a console, the output a pipe (listsort.exe | more): the
    whole output is on the pipe before the key is pressed."""

    def setUp(self):
        self.expected = expected_output()
        self.output, writer = os.pipe()
        self.start([LISTSORT], RUSSIAN, stdout=writer)
        os.close(writer)

    def tearDown(self):
        super().tearDown()
        os.close(self.output)

    def test_the_whole_output_comes_before_the_key(self):
        got = b""
        deadline = time.monotonic() + 60
        while got.replace(b"\r\n", b"\n") != self.expected and time.monotonic() < deadline:
            ready, _, _ = select.select([self.output], [], [], 0.1)
            if ready:
                got += os.read(self.output, 4096)
            self.read_screen(0)
        self.assertEqual(got.replace(b"\r\n", b"\n"), self.expected)
        self.expect_one_key_ends_the_run()


@functools.cache
def fixed_layout():
    """The command that runs another without address randomization, as
    WINE_RUN runs Wine; empty where the system refuses it (a container's
    seccomp may)."""
    try:
        asked = subprocess.run(["setarch", "-R", "true"], capture_output=True)
    except FileNotFoundError:
        return []
    return ["setarch", "-R"] if asked.returncode == 0 else []


@unittest.skipUnless(fixed_layout(), "programs cannot run without address randomization here")
class AddressLayout(unittest.TestCase):
    """Debian's Wine has no preloader to hold the low 2 GB, so a 64-bit
    process's heap lies where the kernel puts it, now and then on the page
    that Wine maps at 0x7ffe0000, and the process ends before it starts:
    WINE_RUN runs Wine without address randomization, and every process
    of its Windows keeps that layout."""

    ADDR_NO_RANDOMIZE = 0x0040000

    def test_every_wine_process_runs_without_address_randomization(self):
        # cmd.exe waits for a line, and meanwhile the Windows it runs in can
        # be looked at from here: its own process, the server, the services.
        run = subprocess.Popen([WINE_RUN, "cmd", "/c", "set /p line="], stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 120
            while True:
                processes = wine_processes_beside(run.pid)
                if any("cmd.exe" in command for _, command, _ in processes):
                    break
                self.assertLess(time.monotonic(), deadline, "cmd.exe never started")
                time.sleep(0.2)
        finally:
            run.communicate(b"\n", timeout=120)
        self.assertTrue(any(program.startswith("wineserver") for program, _, _ in processes), processes)
        for program, command, personality in processes:
            with self.subTest(command or program):
                self.assertTrue(personality & self.ADDR_NO_RANDOMIZE, f"personality {personality:#x}")


def wine_processes_beside(pid):
    """Every process of Wine's (its loaders' and its server's) that shares
    the Wine prefix of process PID, itself one, as (program, command line,
    personality)."""
    def read(pid, name):
        try:
            return Path(f"/proc/{pid}/{name}").read_bytes()
        except OSError:  # gone, or not ours
            return b""

    def prefix(pid):
        variables = read(pid, "environ").split(b"\0")
        return next((v for v in variables if v.startswith(b"WINEPREFIX=")), None)

    own = prefix(pid)
    if own is None:
        return []
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            program = os.path.basename(os.readlink(entry / "exe"))
        except OSError:
            continue
        if not program.startswith("wine") or prefix(entry.name) != own:
            continue
        command = read(entry.name, "cmdline").replace(b"\0", b" ").decode(errors="replace").strip()
        personality = read(entry.name, "personality").strip()
        if personality:
            found.append((program, command, int(personality, 16)))
    return found


class Resources(unittest.TestCase):
    def test_one_group_icon_named_mainicon_with_one_32x32_16_colour_image(self):
        resources = subprocess.run(["wrestool", "-l", LISTSORT], capture_output=True,
                                   text=True, check=True).stdout.splitlines()
        groups = [line for line in resources if "--type=14 " in line]
        self.assertEqual(len(groups), 1, resources)
        self.assertIn("--name='MAINICON'", groups[0])

        expect_one_32x32_image_of_16_colours(self, LISTSORT, "--name=MAINICON")

    def test_header_names_windows_vista_as_the_oldest_windows(self):
        with open(LISTSORT, "rb") as program:
            image = program.read(4096)
        # The optional header follows the PE signature and the file header;
        # the subsystem's version lies at the same place in PE32 and PE32+.
        optional_header = struct.unpack_from("<I", image, 0x3C)[0] + 4 + 20
        os_version = struct.unpack_from("<2H", image, optional_header + 40)
        subsystem_version = struct.unpack_from("<2H", image, optional_header + 48)
        self.assertEqual(os_version, (6, 0))
        self.assertEqual(subsystem_version, (6, 0))

    @unittest.skipUnless(os.environ.get("LISTSORT_VERSION"), "LISTSORT_VERSION is not set")
    def test_version_resource_names_the_projects_version(self):
        version = os.environ["LISTSORT_VERSION"]
        info = subprocess.run(["wrestool", "-x", "--raw", "--type=16", LISTSORT], capture_output=True,
                              check=True).stdout
        # VS_FIXEDFILEINFO, found by its signature: the file and product
        # versions as pairs of 16-bit numbers.
        start = info.find(struct.pack("<I", 0xFEEF04BD))
        self.assertGreaterEqual(start, 0, "no VS_FIXEDFILEINFO")
        fields = struct.unpack_from("<6I", info, start)
        numbers = tuple(int(part) for part in version.split(".")) + (0,)
        for most, least in ((fields[2], fields[3]), (fields[4], fields[5])):
            self.assertEqual((most >> 16, most & 0xFFFF, least >> 16, least & 0xFFFF), numbers[:4])
        # The string table, in UTF-16.
        for name, value in (("FileVersion", version), ("ProductVersion", version),
                            ("OriginalFilename", "listsort.exe"), ("ProductName", "listsort")):
            entry = (name + "\0").encode("utf-16-le")
            at = info.find(entry)
            self.assertGreaterEqual(at, 0, f"no {name}")
            rest = info[at + len(entry):]
            # The value follows, aligned to 32 bits.
            if (at + len(entry)) % 4:
                rest = rest[2:]
            self.assertTrue(rest.startswith((value + "\0").encode("utf-16-le")), f"{name} is not {value}")


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    WINE_RUN, LISTSORT, FIRST_RAND = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
