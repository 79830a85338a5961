#!/usr/bin/env python3
"""The fleet playbook (contrib/ansible/scan.yml) over two hosts that both use
the local connection, each with its own generated tree holding a few infected
files: "alpha" with the default dry run, "beta" asking for removal and also
given a path that does not exist (exit status 2). Checks the combined report
(report.json and report.txt), each host's fetched results and log, and the
files left on disk; the play must succeed although tarvix-scan exits 1 and 2.

    fleet_test.py --deb FILE --playbook scan.yml --make-tree make_scan_tree --work FOLDER

The play installs the package on this machine, so this runs as root only, and
only where no tarvix-scan package is installed already; the package is purged
afterwards. Exits 77 when skipped.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from checks import Checks  # noqa: E402
from machine_lock import MachineLock, purge  # noqa: E402

SKIP = 77
LOG_HEADER = "Detection and Removal tool for Tarvix\n\n"


def installed():
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "tarvix-scan"], capture_output=True, text=True)
    return result.returncode == 0 and "installed" in result.stdout.split()


def make_tree(make_tree_program, root, files, every):
    listed = subprocess.run([make_tree_program, root, str(files), str(every)], capture_output=True, text=True,
                            check=True).stdout.split()
    return sorted(os.path.join(root, name) for name in listed)


def read_json_lines(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def check_host(check, report_dir, entry, infected, dry_run, missing):
    host = entry["host"]
    word = "FOUND" if dry_run else "DELETED"
    check(entry["status"] == ("infected" if missing is None else "errors"), f"{host}: status {entry['status']}")
    check(entry["exit_status"] == (1 if missing is None else 2), f"{host}: exit status {entry['exit_status']}")
    check(entry["dry_run"] is dry_run, f"{host}: dry run {entry['dry_run']}")
    check(entry["found"] == len(infected), f"{host}: found {entry['found']} of {len(infected)}")
    check(entry["removed"] == (0 if dry_run else len(infected)), f"{host}: removed {entry['removed']}")
    check(entry["failures"] == (0 if missing is None else 1), f"{host}: failures {entry['failures']}")
    found = sorted(f["path"] for f in entry["files"] if f["outcome"] == word)
    check(found == infected, f"{host}: the files reported {word} are the infected ones")
    check(all(f.get("detection", "").startswith("infected Tarvix") for f in entry["files"] if f["outcome"] == word),
          f"{host}: each infected file has its detection name")
    failed = [f for f in entry["files"] if f["outcome"] != word]
    if missing is None:
        check(failed == [], f"{host}: no other line: {failed}")
    else:
        check(len(failed) == 1 and failed[0]["path"] == missing and failed[0]["outcome"] == "FAILED TO OPEN"
              and failed[0].get("error"), f"{host}: the missing path FAILED TO OPEN with its error: {failed}")
        check(any(missing in line for line in entry["errors"]), f"{host}: its error message is in the report")
    check(all(os.path.exists(p) == dry_run for p in infected),
          f"{host}: infected files {'still there' if dry_run else 'gone'}")

    # The host's own JSON Lines and log, fetched.
    results = os.path.join(report_dir, host, "results.jsonl")
    lines = read_json_lines(results) if os.path.isfile(results) else []
    check(lines[-1:] == [dict(entry["summary"], type="summary")] and lines[:-1] == entry["files"],
          f"{host}: results.jsonl holds the files and the summary of the report")
    log_path = os.path.join(report_dir, host, "scan.log")
    if not check(os.path.isfile(log_path), f"{host}: its log is fetched"):
        return
    with open(log_path, encoding="utf-8", errors="replace") as f:
        log = f.read()
    check(log.startswith(LOG_HEADER + ("Dry run: nothing was removed\n\n" if dry_run else "")),
          f"{host}: the fetched log's header")
    check(all(f"{p}    {word}\n" in log for p in infected), f"{host}: the fetched log names every infected file")
    check(f"Infected files          {len(infected)}\n" in log, f"{host}: the fetched log's total")


def main():
    parser = argparse.ArgumentParser()
    for option in ("--deb", "--playbook", "--make-tree", "--work"):
        parser.add_argument(option, required=True)
    opts = parser.parse_args()
    if os.geteuid() != 0:
        print("SKIP: the playbook installs the package on this machine, which needs root")
        return SKIP
    for tool in ("ansible-playbook", "dpkg"):
        if shutil.which(tool) is None:
            print(f"SKIP: no {tool} on this machine (scripts/setup.sh installs ansible-core)")
            return SKIP
    with MachineLock():
        return run_play(opts)


def run_play(opts):
    if installed():
        print("SKIP: a tarvix-scan package is installed here already; remove it (dpkg -r tarvix-scan) to run this")
        return SKIP

    work = os.path.abspath(opts.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    alpha_tree, beta_tree = os.path.join(work, "alpha"), os.path.join(work, "beta")
    alpha = make_tree(opts.make_tree, alpha_tree, 200, 40)
    beta = make_tree(opts.make_tree, beta_tree, 150, 50)
    missing = os.path.join(work, "no-such-folder")
    report_dir = os.path.join(work, "report")
    inventory = {
        "all": {
            "vars": {
                "ansible_connection": "local",
                "ansible_python_interpreter": "/usr/bin/python3",
                # Root already: no sudo.
                "ansible_become": False,
                "tarvix_scan_deb": os.path.abspath(opts.deb),
                "tarvix_scan_report_dir": report_dir,
            },
            "hosts": {
                "alpha": {"tarvix_scan_paths": [alpha_tree]},
                "beta": {"tarvix_scan_paths": [beta_tree, missing], "tarvix_scan_remove": True},
            },
        }
    }
    with open(os.path.join(work, "inventory.json"), "w") as f:
        json.dump(inventory, f)

    # Ansible wants a UTF-8 locale, and no terminal. Its temporary files, and
    # those of what it runs (man-db's trigger after an install), stay in `work`.
    os.makedirs(os.path.join(work, "tmp"), exist_ok=True)
    env = dict(os.environ, LC_ALL="C.UTF-8", ANSIBLE_NOCOLOR="1", TMPDIR=os.path.join(work, "tmp"),
               ANSIBLE_LOCAL_TEMP=os.path.join(work, "tmp-local"),
               ANSIBLE_REMOTE_TEMP=os.path.join(work, "tmp-remote"), ANSIBLE_HOST_KEY_CHECKING="False")
    check = Checks()
    try:
        play = subprocess.run(["ansible-playbook", "-i", os.path.join(work, "inventory.json"),
                               os.path.abspath(opts.playbook)],
                              cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=840)
        print(play.stdout[-6000:], play.stderr[-3000:], sep="\n")
        check(play.returncode == 0, f"the play succeeds although the scans exit 1 and 2 (it exited {play.returncode})")
        if not check(os.path.isfile(os.path.join(report_dir, "report.json")), "report.json written"):
            return 1
        with open(os.path.join(report_dir, "report.json"), encoding="utf-8") as f:
            report = json.load(f)
        hosts = report["hosts"]
        if check([h["host"] for h in hosts] == ["alpha", "beta"], "report.json has both hosts, in order"):
            check_host(check, report_dir, hosts[0], alpha, True, None)
            check_host(check, report_dir, hosts[1], beta, False, missing)
        with open(os.path.join(report_dir, "report.txt"), encoding="utf-8") as f:
            table = f.read()
        expected = "".join([
            "%-24s %7s %8s %9s  %s\n" % ("host", "found", "removed", "failures", "status"),
            "%-24s %7d %8d %9d  %s\n" % ("alpha", len(alpha), 0, 0, "infected (dry run)"),
            "%-24s %7d %8d %9d  %s\n" % ("beta", len(beta), len(beta), 1, "errors"),
            "%-24s %7d %8d %9d\n" % ("total", len(alpha) + len(beta), len(beta), 1),
        ])
        check(table == expected, "report.txt:\n" + table + ("" if table == expected else "expected:\n" + expected))
    finally:
        purged, known = purge("tarvix-scan")
        check(purged.returncode == 0 and known == "",
              f"the package is purged: dpkg knows nothing of it ({purged.stderr.strip()} {known})")
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
