"""A small client of the milter protocol (version 6), speaking as Postfix
and Sendmail do to a filter: each message handed over command by command,
and the filter's replies read back, for the tests to check."""
import socket
import struct

# What the client offers: every action, and no step left out.
ALL_ACTIONS = 0x1FF
VERSION = 6
# The steps a filter may ask to be spared (as Postfix offers them): no HELO,
# no unknown commands, no DATA, no reply to connect, MAIL, RCPT, each
# header field, the header's end and each body chunk, and header values
# with their leading space.
NO_HELO, NO_UNKNOWN, NO_DATA = 0x2, 0x100, 0x200
NO_REPLY = {b"C": 0x1000, b"H": 0x2000, b"M": 0x4000, b"R": 0x8000, b"L": 0x80, b"N": 0x40000, b"B": 0x80000}
LEADING_SPACE = 0x100000
POSTFIX_STEPS = NO_HELO | NO_UNKNOWN | NO_DATA | LEADING_SPACE | sum(NO_REPLY.values())


class MilterError(Exception):
    pass


class MilterSession:
    """One connection to the filter at (host, port) or a unix socket path,
    offering the protocol steps `steps` (none by default: every step sent
    and answered); `self.steps` is what the filter took of them."""

    def __init__(self, address, timeout=60, steps=0):
        family = socket.AF_UNIX if isinstance(address, str) else socket.AF_INET
        self.sock = socket.socket(family, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(address)
        self.send(b"O", struct.pack(">III", VERSION, ALL_ACTIONS, steps))
        command, data = self.receive()
        if command != b"O" or len(data) < 12:
            raise MilterError("no option negotiation: %r" % command)
        # libmilter also asks to skip the steps it has no callback for.
        self.steps = struct.unpack(">III", data[:12])[2]
        self.expect_continue(b"C", b"client.example\0" + b"4" + struct.pack(">H", 40000) + b"127.0.0.1\0")
        if not self.steps & NO_HELO:
            self.expect_continue(b"H", b"client.example\0")

    def send(self, command, data=b""):
        self.sock.sendall(struct.pack(">I", len(data) + 1) + command + data)

    def receive_exactly(self, size):
        data = b""
        while len(data) < size:
            got = self.sock.recv(size - len(data))
            if not got:
                raise MilterError("the filter closed the connection")
            data += got
        return data

    def receive(self):
        (size,) = struct.unpack(">I", self.receive_exactly(4))
        packet = self.receive_exactly(size)
        return packet[:1], packet[1:]

    def expect_continue(self, command, data):
        self.send(command, data)
        if self.steps & NO_REPLY.get(command, 0):
            return
        reply, rest = self.receive()
        if reply != b"c":
            raise MilterError("%r answered %r %r" % (command, reply, rest))

    def message(self, raw, sender="ann@example.org", recipients=("bob@example.org",), queue_id="4QX1y2"):
        """Hands over one message (its bytes as sent in DATA) and returns
        (the final reply, [the modifications before it]); a reply is a
        (command letter, data) pair: b"a" accept, b"d" discard, b"t"
        tempfail, b"r" reject, b"y" a reply code and text; modifications
        b"h" add a field, b"m" change one, b"q" hold."""
        self.send(b"D", b"M" + b"i\0" + queue_id.encode() + b"\0")
        self.expect_continue(b"M", ("<%s>\0" % sender).encode())
        for recipient in recipients:
            self.expect_continue(b"R", ("<%s>\0" % recipient).encode())
        header, _, body = raw.partition(b"\r\n\r\n")
        for field in unfolded_fields(header):
            name, _, value = field.partition(b":")
            value = value if self.steps & LEADING_SPACE else value.lstrip(b" ")
            self.expect_continue(b"L", name + b"\0" + value + b"\0")
        self.expect_continue(b"N", b"")
        for at in range(0, len(body), 65535):
            self.expect_continue(b"B", body[at : at + 65535])
        self.send(b"E")
        actions = []
        while True:
            reply = self.receive()
            if reply[0] in (b"a", b"c", b"d", b"r", b"t", b"y"):
                return reply, actions
            actions.append(reply)

    def close(self):
        self.send(b"Q")
        self.sock.close()


def unfolded_fields(header):
    """The header's fields, each with its folded lines (joined by CRLF, as
    a mail server hands them over)."""
    fields = []
    for line in header.split(b"\r\n"):
        if fields and line[:1] in (b" ", b"\t"):
            fields[-1] += b"\r\n" + line
        elif line:
            fields.append(line)
    return fields
