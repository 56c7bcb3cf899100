-- The shop's server: a database for the shared tables, an owner role that creates them, and a clerk
-- role that can only read and write their rows (and take the record locks, which every role may).
-- Run once as a superuser:
--
--   psql -v ON_ERROR_STOP=1 -f db/shop-setup.sql                  (database "orderentry")
--   psql -v ON_ERROR_STOP=1 -v db=shop2 -f db/shop-setup.sql      (another name)
--
-- No password is set here. Give each login role one afterwards with psql's \password ROLE (it asks
-- and sends only a hash), and keep it on the clerk machines in the PostgreSQL password file.
-- Then create the tables as the owner:
--
--   orderentry-admin init --server 'host=SERVER dbname=orderentry user=orderentry_owner' --data DIR

\if :{?db}
\else
  \set db orderentry
\endif

-- The two roles, unless an earlier run made them (a second shop database on the same server).
SELECT 'CREATE ROLE orderentry_owner LOGIN'
  WHERE NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'orderentry_owner') \gexec
SELECT 'CREATE ROLE orderentry_clerk NOLOGIN'
  WHERE NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'orderentry_clerk') \gexec

-- Byte-order text everywhere (every text column is created with the "C" collation as well).
CREATE DATABASE :"db" OWNER orderentry_owner ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
REVOKE ALL ON DATABASE :"db" FROM PUBLIC;
GRANT CONNECT, TEMPORARY ON DATABASE :"db" TO orderentry_clerk;

\connect :"db"

-- The tables live in schema public, which the owner owns; nobody else may create anything there.
ALTER SCHEMA public OWNER TO orderentry_owner;
REVOKE ALL ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO orderentry_clerk;

-- Rows only: the tables the owner creates (now or by a later init) can be read and written by the
-- clerks, never altered, dropped or truncated.
ALTER DEFAULT PRIVILEGES FOR ROLE orderentry_owner IN SCHEMA public
  GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO orderentry_clerk;
ALTER DEFAULT PRIVILEGES FOR ROLE orderentry_owner IN SCHEMA public
  GRANT USAGE, SELECT ON SEQUENCES TO orderentry_clerk;

-- Each clerk logs in as a role of their own that is a member of orderentry_clerk, for example:
--   CREATE ROLE anna LOGIN IN ROLE orderentry_clerk;
--   \password anna
