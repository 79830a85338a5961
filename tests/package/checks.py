"""The tally of checks that the package tests print and count."""


class Checks:
    def __init__(self):
        self.failures = 0

    def __call__(self, condition, what):
        print(("ok   " if condition else "FAIL ") + what, flush=True)
        self.failures += 0 if condition else 1
        return condition

    def status(self):
        """The script's exit status: 1, with the count, when a check failed."""
        if self.failures:
            print(f"{self.failures} checks failed")
            return 1
        return 0
