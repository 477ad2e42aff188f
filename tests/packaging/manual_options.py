#!/usr/bin/env python3
"""The manual page against pak's own help: every command, usage line and option is in it.

manual_options.py PAK MANUAL

Each command that 'pak help' lists needs an entry under COMMANDS and each usage line of
'pak help COMMAND' a line of the SYNOPSIS; each option that 'pak help COMMAND' lists (and
the overview's) needs an entry under OPTIONS whose tag is the option as the help writes it
("-n, --no-compress LIST") and whose "Commands:" line names the command. The page's header
carries the version that 'pak --version' prints, and groff renders it without a warning.
"""
import re
import subprocess
import sys


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout.replace("\r", "")


def plain(roff):
    """The text of one roff line: font changes dropped, escapes turned into their characters."""
    text = re.sub(r"\\f(\(..|\[[^]]*\]|.)", "", roff)
    for escape, char in ((r"\-", "-"), (r"\(aq", "'"), (r"\e", "\\"), (r"\&", ""), (r"\ ", " ")):
        text = text.replace(escape, char)
    return text.strip()


def sections(lines):
    """{section name: [its lines]} for the page's .SH sections."""
    found, name = {}, None
    for line in lines:
        if line.startswith(".SH "):
            name = line[4:].strip().strip('"')
            found[name] = []
        elif name:
            found[name].append(line)
    return found


def tagged_entries(lines):
    """{tag: [body lines]} for the .TP entries of a section, tags and bodies as plain text."""
    entries, i = {}, 0
    while i < len(lines):
        if lines[i].startswith(".TP") and i + 1 < len(lines):
            tag, body = plain(lines[i + 1]), []
            i += 2
            while i < len(lines) and not lines[i].startswith((".TP", ".SH", ".SS", ".PP")):
                body.append(plain(lines[i]))
                i += 1
            entries[tag] = body
        else:
            i += 1
    return entries


def help_commands(overview):
    commands, on = [], False
    for line in overview.splitlines():
        if line.startswith("Commands:"):
            on = True
        elif on and re.match(r"^  [a-z]", line):
            commands.append(line.split()[0])
        elif on:
            break
    return commands


def help_options(text):
    """The option tags of a help text: "-n, --no-compress LIST", "--dry-run", ..."""
    tags = []
    for line in text.splitlines():
        m = re.match(r"^ {2,}((?:-[A-Za-z0-9], )?--[a-z][a-z0-9-]*(?: [A-Z]+)?)(?:  |$)", line)
        if m:
            tags.append(m.group(1))
    return tags


def help_usages(text):
    usages = []
    for line in text.splitlines():
        m = re.match(r"^(?:Usage:| {6,})\s*(pak .*)$", line)
        if m and (line.startswith("Usage:") or usages):
            usages.append(m.group(1).strip())
        elif usages:
            break
    return usages


def main():
    pak, manual = sys.argv[1], sys.argv[2]
    with open(manual, encoding="utf-8") as f:
        lines = f.read().splitlines()
    page = sections(lines)
    faults = []
    for name in ("NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "PATTERNS", "CODE PAGES",
                 "PASSWORDS", "EXIT STATUS", "FILES", "EXAMPLES"):
        if name not in page:
            faults.append(f"no section {name}")

    synopsis = [plain(line) for line in page.get("SYNOPSIS", []) if not line.startswith(".")]
    command_entries = tagged_entries(page.get("COMMANDS", []))
    command_tags = {tag.split()[0] for tag in command_entries}
    option_entries = tagged_entries(page.get("OPTIONS", []))

    overview = run(pak, "help")
    commands = help_commands(overview)
    if len(commands) < 2:
        faults.append(f"'pak help' lists no commands: {overview!r}")
    wanted = [("", tag) for tag in help_options(overview)]
    for command in commands:
        text = run(pak, "help", command)
        if command not in command_tags:
            faults.append(f"command {command}: no entry under COMMANDS")
        for usage in help_usages(text):
            if usage not in synopsis:
                faults.append(f"command {command}: usage '{usage}' is not in the SYNOPSIS")
        wanted += [(command, tag) for tag in help_options(text)]

    for command, tag in wanted:
        where = f"'pak help {command}'" if command else "'pak help'"
        body = option_entries.get(tag)
        if body is None:
            faults.append(f"{where} lists '{tag}': no OPTIONS entry with that tag")
            continue
        said = [line for line in body if line.startswith("Commands:")]
        named = re.findall(r"[a-z]+", said[-1][len("Commands:"):]) if said else []
        if command and command not in named and "all" not in named:
            faults.append(f"{where} lists '{tag}': its OPTIONS entry's Commands line does not name {command}")

    version = run(pak, "--version").split()[1]
    th = [line for line in lines if line.startswith(".TH ")]
    if not th or f'"pak {version}"' not in th[0]:
        faults.append(f"the .TH line does not carry 'pak {version}': {th}")

    rendered = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", manual], capture_output=True, text=True)
    if rendered.returncode != 0 or rendered.stderr:
        faults.append(f"groff warns: {rendered.stderr.strip()}")

    for fault in faults:
        print(f"{manual}: {fault}")
    print(f"{len(wanted)} options of {len(commands)} commands checked")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
