"""How the tests run programs, the scripts as a user does, and git in trees of their own."""
import shutil
import subprocess

from release import facts


def run(*arguments, **options):
    return subprocess.run(arguments, check=True, capture_output=True, **options).stdout


def source_tree(parent, name):
    """The working tree's files, tracked or new, copied into PARENT/NAME."""
    tree = parent / name
    listed = run("git", "-C", str(facts.ROOT), "ls-files", "-z", "--cached", "--others",
                 "--exclude-standard").decode().split("\0")
    for name in filter(None, listed):
        if (facts.ROOT / name).is_file():
            (tree / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(facts.ROOT / name, tree / name)
    return tree


def git(tree, *arguments):
    run("git", "-c", "user.name=tests", "-c", "user.email=tests@xcross.invalid", *arguments,
        cwd=tree)


def committed(tree):
    """TREE, committed as it is in a repository of its own."""
    for command in (["init", "--quiet"], ["add", "--all"], ["commit", "--quiet", "-m", "tree"]):
        git(tree, *command)
    return tree


def script(tree, name, *arguments, wrapper=(), **options):
    """TREE's scripts/NAME run with ARGUMENTS, as a user runs it, under the command WRAPPER."""
    return subprocess.run([*wrapper, str(tree / "scripts" / name), *map(str, arguments)],
                          capture_output=True, text=True, **options)


def run_publish(dist, site, checkout=None, **options):
    """Publishes DIST into SITE with CHECKOUT's publish (DIST's own tree's)."""
    return script(checkout or dist.parent, "publish", dist, site, **options)
