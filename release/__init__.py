"""The release tooling of xcross: it makes, signs, checks and publishes releases."""


class Failure(Exception):
    """An expected failure, told in one line that names the file and the fault. Status 2 is for
    a wrong usage or a missing tool, 1 for everything else."""

    def __init__(self, message, status=1):
        super().__init__(message)
        self.status = status
