import { mountDocument } from "../mount";
import Page from "./page";

mountDocument("/shared", Page);
