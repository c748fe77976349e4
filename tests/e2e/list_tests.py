"""Prints every test of the given test modules, one `module.Class.method`
a line, for CMake to register each as a ctest test of its own, so that
`ctest -j` spreads them. A module that brings in another module's test
case would have it run twice: that stops the listing, naming both."""

import importlib
import os
import sys
import unittest


def tests_of(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from tests_of(test)
        else:
            yield test


def main(modules):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    # The kit the tests share with the benchmark: tests/kit.
    sys.path.insert(1, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    loader = unittest.TestLoader()
    for module in modules:
        for test in tests_of(loader.loadTestsFromModule(importlib.import_module(module))):
            defined_in = type(test).__module__
            if defined_in != module:
                sys.exit(f"{module} brings in {defined_in}.{type(test).__name__}, whose tests would run "
                         f"twice: import shared test cases from fixtures.py")
            print(test.id())


if __name__ == "__main__":
    main(sys.argv[1:])
