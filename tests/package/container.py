"""A Debian 12 system booted under its own systemd in a container on this
machine, for the tests of the package's services: the system comes from a
tarball that mmdebstrap makes once (Debian's mirror is needed then) and that
later runs reuse; each run unpacks it into a fresh folder, boots it with
systemd-nspawn and runs commands in it through nsenter. The container's /tmp
is a fresh tmpfs, so files meant for it go elsewhere below its root."""
import ctypes
import fcntl
import hashlib
import os
import shutil
import signal
import subprocess
import time

CACHE = "/var/cache/tarvix-scan-tests"
SUITE = "bookworm"
MIRROR = "http://deb.debian.org/debian"
# A server's init, logrotate and a local delivery agent, and the package's
# own libraries, so that installing it needs no mirror.
INCLUDE = "systemd,systemd-sysv,dbus,procps,logrotate,procmail,libgmime-3.0-0,libarchive13,libsystemd0,libmilter1.0.1"
# Without these, the container refuses fanotify_init with EPERM.
SYSCALLS = "fanotify_init fanotify_mark open_by_handle_at name_to_handle_at"
TOOLS = ("systemd-nspawn", "mmdebstrap", "nsenter")
# What commands inside see, whatever the test's own environment holds.
ENVIRONMENT = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C", "HOME": "/root", "TERM": "dumb",
               "SYSTEMD_PAGER": "", "SYSTEMD_COLORS": "0"}


def shut_down_with_parent():
    """In the child before systemd-nspawn starts: SIGTERM to it when the
    test ends without its own shutdown (killed at its time-out), so that no
    container outlives it."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def wait_for(probe, seconds):
    """probe() until it gives something true, or None after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        value = probe()
        if value or time.monotonic() > deadline:
            return value or None
        time.sleep(0.2)


def why_no_container():
    """Why no container can be booted here, or None."""
    if os.geteuid() != 0:
        return "booting a container needs root"
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        return f"no {' '.join(missing)} on this machine (scripts/setup.sh installs systemd-container and mmdebstrap)"
    return None


def system_tarball(packages=()):
    """The tarball of the container's system, with Debian's `packages` too
    (a mail server, say), made when missing. Its name follows what it
    includes, so that a change there makes a new one.
    (path, None), or (None, why it cannot be had)."""
    os.makedirs(CACHE, exist_ok=True)
    include = ",".join([INCLUDE, *packages])
    path = os.path.join(CACHE, "%s-%s.tar" % (SUITE, hashlib.sha256(include.encode()).hexdigest()[:12]))
    with open(os.path.join(CACHE, "make.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.isfile(path):
            return path, None
        partial = path[:-len(".tar")] + ".partial.tar"
        print(f"making {path} with mmdebstrap (once; later runs reuse it)", flush=True)
        made = subprocess.run(["mmdebstrap", "--variant=minbase", "--include=" + include, SUITE, partial, MIRROR],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if made.returncode != 0:
            if os.path.exists(partial):
                os.remove(partial)
            return None, "mmdebstrap failed (it needs %s once):\n%s" % (MIRROR, made.stderr[-2000:])
        os.rename(partial, path)
        return path, None


class Container:
    """Boots `tarball`'s system in `folder` (emptied first) as machine
    `name`; `stop` shuts it down and removes the folder."""

    def __init__(self, tarball, folder, name):
        self.folder = folder
        self.root = os.path.join(folder, "root")
        self.name = name
        self.nspawn = None
        self.init = None
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(self.root)
        subprocess.run(["tar", "-xf", tarball, "-C", self.root], check=True)

    def path(self, inside):
        """The host's path of a path inside the container."""
        return os.path.join(self.root, inside.lstrip("/"))

    def boot(self, seconds=180):
        """None once systemd inside says it is up (running, or degraded);
        otherwise why not, and whether the machine cannot run containers at
        all (systemd-nspawn gave up before the container's init started)."""
        self.console = open(os.path.join(self.folder, "console.log"), "w")
        self.nspawn = subprocess.Popen(
            ["systemd-nspawn", "-D", self.root, "-b", "--console=read-only", "--register=no", "--keep-unit",
             "-M", self.name, "--system-call-filter=" + SYSCALLS],
            stdin=subprocess.DEVNULL, stdout=self.console, stderr=subprocess.STDOUT,
            preexec_fn=shut_down_with_parent)
        up = wait_for(lambda: self.init_pid() or self.nspawn.poll() is not None, seconds)
        self.init = self.init_pid() if up else None
        if self.init is None:
            return "systemd-nspawn started no init:\n" + self.console_tail(), self.nspawn.poll() is not None
        state = wait_for(lambda: self.run("systemctl is-system-running").stdout.strip() in ("running", "degraded"),
                         seconds)
        if state is None:
            said = self.run("systemctl is-system-running; systemctl --failed --no-legend").stdout
            return f"systemd inside is not up after {seconds} s: {said}\n" + self.console_tail(), False
        return None, False

    def init_pid(self):
        """The container's init: the child of systemd-nspawn that runs systemd."""
        try:
            with open(f"/proc/{self.nspawn.pid}/task/{self.nspawn.pid}/children") as f:
                children = f.read().split()
            for child in children:
                with open(f"/proc/{child}/comm") as f:
                    if f.read().strip() == "systemd":
                        return int(child)
        except OSError:
            pass
        return None

    def console_tail(self):
        with open(os.path.join(self.folder, "console.log"), errors="replace") as f:
            return f.read()[-3000:]

    def run(self, script, stdin=None, seconds=300):
        """`script` by /bin/sh inside the container, as its root."""
        return subprocess.run(["nsenter", "-t", str(self.init), "-a", "/bin/sh", "-c", script], input=stdin,
                              capture_output=True, text=True, errors="replace", env=ENVIRONMENT, timeout=seconds)

    def stop(self, seconds=120):
        """Shuts the container down (SIGTERM to systemd-nspawn, SIGKILL if
        it is still there after `seconds`) and removes its folder."""
        if self.nspawn is not None and self.nspawn.poll() is None:
            self.nspawn.send_signal(signal.SIGTERM)
            try:
                self.nspawn.wait(seconds)
            except subprocess.TimeoutExpired:
                print("systemd-nspawn did not stop within %d s: killed" % seconds)
                self.nspawn.kill()
                self.nspawn.wait()
        if self.nspawn is not None:
            self.console.close()
        shutil.rmtree(self.folder, ignore_errors=True)


# What a test ends with when this machine cannot do what it needs (ctest's SKIP_RETURN_CODE).
SKIP = 77


def boot_status(machine):
    """Boots `machine`: None once it is up; otherwise, said why, the status the
    test ends with (SKIP where this machine cannot run containers at all)."""
    problem, cannot = machine.boot()
    if problem is None:
        return None
    print(("SKIP: this machine cannot boot a container: " if cannot else "FAIL ") + problem)
    return SKIP if cannot else 1


class MachineChecks:
    """Checks made on one booted container: `run` a script in it, `ok` one
    that must succeed."""

    def __init__(self, machine, check):
        self.machine = machine
        self.check = check

    def run(self, script, stdin=None):
        return self.machine.run(script, stdin)

    def ok(self, script, what, stdin=None):
        done = self.run(script, stdin)
        self.check(done.returncode == 0, f"{what} ({script}: {done.returncode} {done.stderr.strip()[-800:]})")
        return done

    def install_package(self, deb):
        """Installs the package file `deb` as apt does; what it needs that the
        system does not hold yet comes from Debian's mirror."""
        target = "/root/" + os.path.basename(deb)
        shutil.copy(deb, self.machine.path(target))
        script = f"DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends {target}"
        done = self.run(script)
        if done.returncode != 0:
            done = self.run("apt-get update -qq && " + script)
        self.check(done.returncode == 0, f"apt-get install ./{os.path.basename(deb)}: {done.stderr.strip()[-800:]}")
