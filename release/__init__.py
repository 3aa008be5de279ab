"""The release tooling of xcross: it makes, signs, checks and publishes releases."""


class Failure(Exception):
    """An expected failure, told in one line; status 2 for a wrong usage or a missing tool."""

    def __init__(self, message, status=1):
        super().__init__(message)
        self.status = status
