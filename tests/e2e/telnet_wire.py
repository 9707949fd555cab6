"""Telnet and Com Port Control bytes for the tests' own servers and clients: the constants, the
escaping of 0xFF, command builders and a parser that keeps its place across reads."""

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, COM_PORT = 0, 1, 3, 44

# Com Port Control codes (the client's; a server answers with the code + 100).
SET_BAUDRATE, SET_DATASIZE, SET_PARITY, SET_STOPSIZE, SET_CONTROL = 1, 2, 3, 4, 5
NOTIFY_LINESTATE, NOTIFY_MODEMSTATE = 6, 7
FLOWCONTROL_SUSPEND, FLOWCONTROL_RESUME = 8, 9
SET_LINESTATE_MASK, SET_MODEMSTATE_MASK, PURGE_DATA = 10, 11, 12
SERVER = 100


def escape(data):
    return bytes(data).replace(b"\xff", b"\xff\xff")


def negotiation(verb, option):
    return bytes([IAC, verb, option])


def subnegotiation(option, value):
    return bytes([IAC, SB, option]) + escape(value) + bytes([IAC, SE])


def com_port(code, value=b""):
    return subnegotiation(COM_PORT, bytes([code]) + bytes(value))


def bitrate_value(rate):
    return rate.to_bytes(4, "big")


class Parser:
    """Splits a telnet stream into data and commands; feed() may be given any piece of it."""

    def __init__(self):
        self.state = "data"
        self.verb = 0
        self.option = 0
        self.value = bytearray()

    def feed(self, chunk):
        """Returns (data, commands); commands are ("WILL", option)... or ("SB", option, value)."""
        data = bytearray()
        commands = []
        for byte in chunk:
            if self.state == "data":
                if byte == IAC:
                    self.state = "iac"
                else:
                    data.append(byte)
            elif self.state == "iac":
                self.state = self._command(byte, data)
            elif self.state == "option":
                commands.append(({WILL: "WILL", WONT: "WONT", DO: "DO", DONT: "DONT"}[self.verb], byte))
                self.state = "data"
            elif self.state == "sb-option":
                self.option, self.value, self.state = byte, bytearray(), "sb"
            elif self.state == "sb":
                if byte == IAC:
                    self.state = "sb-iac"
                else:
                    self.value.append(byte)
            elif self.state == "sb-iac":
                if byte == IAC:
                    self.value.append(IAC)
                    self.state = "sb"
                elif byte == SE:
                    commands.append(("SB", self.option, bytes(self.value)))
                    self.state = "data"
                else:
                    self.state = self._command(byte, data)
        return bytes(data), commands

    def _command(self, byte, data):
        if byte == IAC:
            data.append(IAC)
            return "data"
        if byte in (WILL, WONT, DO, DONT):
            self.verb = byte
            return "option"
        if byte == SB:
            return "sb-option"
        return "data"
